// Input validator of the decimal-number text fields: numbers with a point,
// whatever the user's locale.
#pragma once

#include <QDoubleValidator>

namespace ui {

// A comma is Invalid; empty and "-" are Intermediate; otherwise a C-locale
// number within [bottom, top] is Acceptable.
class DoubleValidator : public QDoubleValidator {
    Q_OBJECT
public:
    explicit DoubleValidator(QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;
};

}  // namespace ui
