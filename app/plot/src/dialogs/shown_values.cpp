/*
 * Reduces a widget to one comparable value, stores it under the widget's address and later
 * compares it with a fresh reading. The pointers are only keys and are not owned.
 */
#include "dialogs/shown_values.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>

QVariant ShownValues::stateOf(const QWidget* widget) {
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentIndex();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->isChecked();
    if (auto* edit = qobject_cast<const QDateTimeEdit*>(widget)) return edit->dateTime();
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(widget)) return spin->value();
    // Another kind of widget gives an invalid QVariant. Two of these compare equal, so once
    // remembered such a widget would always count as unchanged.
    return {};
}

void ShownValues::remember(const QWidget* widget) { values_.insert(widget, stateOf(widget)); }

bool ShownValues::unchanged(const QWidget* widget) const {
    const auto it = values_.constFind(widget);
    return it != values_.constEnd() && *it == stateOf(widget);
}
