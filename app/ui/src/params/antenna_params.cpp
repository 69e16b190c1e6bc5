/*
 * Stores an antenna's type and height and compares antennas with a relative height tolerance.
 */
#include "params/antenna_params.h"

#include <algorithm>
#include <cmath>

namespace core {

void AntennaParams::setType(const QString& type) {
    if (m_type != type) m_type = type;
}
void AntennaParams::setHeight(double height) {
    if (m_height != height) m_height = height;
}

// Heights 2.0 and 2.000000000001 differ by about 1e-12, which scales to about 1 and is not above
// 2, so they are equal.
bool operator==(const AntennaParams& a, const AntennaParams& b) {
    const double x = a.height(), y = b.height();
    return a.type() == b.type() && std::fabs(x - y) * 1e12 <= std::min(std::fabs(x), std::fabs(y));
}
bool operator!=(const AntennaParams& a, const AntennaParams& b) { return !(a == b); }

}  // namespace core
