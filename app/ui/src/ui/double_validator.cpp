/*
 * Judges decimal text by itself, taking only the bounds from QDoubleValidator.
 */
#include "ui/double_validator.h"

#include <QLocale>

namespace ui {

DoubleValidator::DoubleValidator(QObject* parent) : QDoubleValidator(parent) {
    setLocale(QLocale::c());
    setNotation(StandardNotation);
}

QValidator::State DoubleValidator::validate(QString& input, int& /*pos*/) const {
    if (input.contains(QLatin1Char(','))) return Invalid;
    // Not numbers yet, but refusing them would keep the user from clearing the field or starting a
    // negative number.
    if (input.isEmpty() || input == QStringLiteral("-")) return Intermediate;
    bool ok = false;
    const double value = input.toDouble(&ok);
    if (!ok || value < bottom() || value > top()) return Invalid;
    return Acceptable;
}

}  // namespace ui
