#include "params/receiver_position.h"

namespace core {

// A value equal to the stored one (0.0 and -0.0 alike) leaves it as it is.
void ReceiverPosition::setAxis1(double value) {
    if (m_axis1 != value) m_axis1 = value;
}
void ReceiverPosition::setAxis2(double value) {
    if (m_axis2 != value) m_axis2 = value;
}
void ReceiverPosition::setAxis3(double value) {
    if (m_axis3 != value) m_axis3 = value;
}

bool operator==(const ReceiverPosition& a, const ReceiverPosition& b) {
    return a.axis1() == b.axis1() && a.axis2() == b.axis2() && a.axis3() == b.axis3();
}
bool operator!=(const ReceiverPosition& a, const ReceiverPosition& b) { return !(a == b); }

}  // namespace core
