/*
 * Registers the four value types by name; a repeated call finds the names known and changes
 * nothing.
 */
#include "params/job_values.h"

namespace core {

void registerJobValueTypes() {
    registerValueTypeOnce<ReceiverPosition>("core::ReceiverPosition");
    registerValueTypeOnce<SnrMask>("core::SnrMask");
    registerValueTypeOnce<AntennaParams>("core::AntennaParams");
    registerValueTypeOnce<Dms>("core::Dms");
}

}  // namespace core
