/*
 * Building the parameters object registers its four value types under their namespace-qualified
 * names, before the object can be used.
 */
#include "core/post_processing_params.h"

namespace core {

PostProcessingParams::PostProcessingParams(QObject* parent) : QObject(parent) {
    registerValueTypeOnce<ReceiverPosition>("core::ReceiverPosition");
    registerValueTypeOnce<SnrMask>("core::SnrMask");
    registerValueTypeOnce<AntennaParams>("core::AntennaParams");
    registerValueTypeOnce<Dms>("core::Dms");
}

}  // namespace core
