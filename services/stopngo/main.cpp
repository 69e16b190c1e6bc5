// haltwise: the stop-and-go service program.
#include "services/common/service_main.h"
#include "services/stopngo/stop_and_go_service.h"

int main(int argc, char** argv) {
    // The service type and these four texts are what is specific here; the exit code comes from
    // runServiceProgram.
    return services::runServiceProgram<services::stopngo::StopAndGoServiceImpl>(
        argc, argv, {"stop-and-go", "The Stop & Go server app", "stop-and-go.log", ""});
}
