// ShownValues: what a dialog's show step put into its editing widgets, so
// that OK can tell a widget the user left alone (its field is given back
// exactly, not re-parsed from a rounded text or a nearby list entry) from
// one the user changed.
#pragma once

#include <QHash>
#include <QVariant>

class QWidget;

class ShownValues {
public:
    void clear() { values_.clear(); }
    // Records the widget's current state (combo box index, line edit text,
    // check state, date/time, number of a
    // double spin box).
    void remember(const QWidget* widget);
    // True when the widget was remembered and shows the same state now.
    bool unchanged(const QWidget* widget) const;

private:
    static QVariant stateOf(const QWidget* widget);
    QHash<const QWidget*, QVariant> values_;
};
