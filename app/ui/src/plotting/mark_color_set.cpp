/*
 * Compares two colour rows through the gadget's meta object, so a newly declared property joins
 * the comparison without a change here.
 */
#include "plotting/mark_color_set.h"

#include <QMetaProperty>

namespace plotting {

bool MarkColorSet::operator==(const MarkColorSet& other) const {
    const QMetaObject& meta = staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (property.readOnGadget(this) != property.readOnGadget(&other)) return false;
    }
    return true;
}

}  // namespace plotting
