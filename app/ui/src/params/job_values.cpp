#include "params/job_values.h"

#include <algorithm>
#include <cmath>

namespace core {

namespace {

template <typename T>
void storeWhenDifferent(T& field, T value) {
    if (field != value) field = value;
}

}  // namespace

void AntennaParams::setType(const QString& type) { storeWhenDifferent(m_type, type); }
void AntennaParams::setHeight(double height) { storeWhenDifferent(m_height, height); }

bool operator==(const AntennaParams& a, const AntennaParams& b) {
    const double x = a.height(), y = b.height();
    return a.type() == b.type() && std::fabs(x - y) * 1e12 <= std::min(std::fabs(x), std::fabs(y));
}
bool operator!=(const AntennaParams& a, const AntennaParams& b) { return !(a == b); }

void ReceiverPosition::setAxis1(double value) { storeWhenDifferent(m_axis1, value); }
void ReceiverPosition::setAxis2(double value) { storeWhenDifferent(m_axis2, value); }
void ReceiverPosition::setAxis3(double value) { storeWhenDifferent(m_axis3, value); }

bool operator==(const ReceiverPosition& a, const ReceiverPosition& b) {
    return a.axis1() == b.axis1() && a.axis2() == b.axis2() && a.axis3() == b.axis3();
}
bool operator!=(const ReceiverPosition& a, const ReceiverPosition& b) { return !(a == b); }

void Dms::setDegrees(double value) { storeWhenDifferent(m_degrees, value); }
void Dms::setMinutes(double value) { storeWhenDifferent(m_minutes, value); }
void Dms::setSeconds(double value) { storeWhenDifferent(m_seconds, value); }

void SnrMask::setL1(int value) { storeWhenDifferent(m_l1, value); }
void SnrMask::setL2(int value) { storeWhenDifferent(m_l2, value); }

bool operator==(const SnrMask& a, const SnrMask& b) { return a.l1() == b.l1() && a.l2() == b.l2(); }
bool operator!=(const SnrMask& a, const SnrMask& b) { return !(a == b); }

void registerJobValueTypes() {
    registerValueTypeOnce<ReceiverPosition>("core::ReceiverPosition");
    registerValueTypeOnce<SnrMask>("core::SnrMask");
    registerValueTypeOnce<AntennaParams>("core::AntennaParams");
    registerValueTypeOnce<Dms>("core::Dms");
}

}  // namespace core
