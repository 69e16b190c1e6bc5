// corvane: the post-processing service program.
#include "services/common/service_main.h"
#include "services/post-processing/post_processing_service.h"

// Runs PostProcessingServiceImpl through the shared service runner, whose return value becomes the
// exit code of the process.
int main(int argc, char** argv) {
    return services::runServiceProgram<services::post::PostProcessingServiceImpl>(
        argc, argv, {"post-processing", "The post-processing server app", "post-processing.log", ""});
}
