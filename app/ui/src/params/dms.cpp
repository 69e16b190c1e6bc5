#include "params/dms.h"

namespace core {

// A value equal to the stored one (0.0 and -0.0 alike) leaves it as it is.
void Dms::setDegrees(double value) {
    if (m_degrees != value) m_degrees = value;
}
void Dms::setMinutes(double value) {
    if (m_minutes != value) m_minutes = value;
}
void Dms::setSeconds(double value) {
    if (m_seconds != value) m_seconds = value;
}

}  // namespace core
