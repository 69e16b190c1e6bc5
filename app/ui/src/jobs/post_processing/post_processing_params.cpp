/*
 * Registers the job value types each time a parameter object is constructed.
 */
#include "jobs/post_processing/post_processing_params.h"

namespace core {

PostProcessingParams::PostProcessingParams(QObject* parent) : QObject(parent) {
    registerJobValueTypes();
}

}  // namespace core
