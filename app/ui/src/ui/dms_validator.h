// Input validator of the angle fields: degrees, minutes and seconds as the
// field's input mask writes them.
#pragma once

#include <QValidator>

namespace ui {

// Texts as the angle field's input mask writes them: sign, degrees, "°",
// minutes, "′", seconds, "″", with "_" for blanks.
class DmsValidator : public QValidator {
    Q_OBJECT
    Q_PROPERTY(int maxDegrees READ maxDegrees WRITE setMaxDegrees)
public:
    explicit DmsValidator(QObject* parent = nullptr);

    int maxDegrees() const { return m_maxDegrees; }
    void setMaxDegrees(int maxDegrees) { m_maxDegrees = maxDegrees; }

    // Acceptable when |degrees| <= maxDegrees (maxDegrees - 1 unless minutes
    // and seconds are both 0), minutes 0..59 and seconds in [0, 60); else
    // Invalid.
    State validate(QString& input, int& pos) const override;

private:
    int m_maxDegrees = 180;
};

}  // namespace ui
