/*
 * Stores the two masks as given; two masks are equal when both frequencies' values match.
 */
#include "params/snr_mask.h"

namespace core {

void SnrMask::setL1(int value) { m_l1 = value; }
void SnrMask::setL2(int value) { m_l2 = value; }

bool operator==(const SnrMask& a, const SnrMask& b) { return a.l1() == b.l1() && a.l2() == b.l2(); }
bool operator!=(const SnrMask& a, const SnrMask& b) { return !(a == b); }

}  // namespace core
