// The test service program: the service frame around StopAndGoTestService.
#include "services/common/service_main.h"
#include "test_service.h"

int main(int argc, char** argv) {
    return services::runServiceProgram<services::testdouble::StopAndGoTestService>(
        argc, argv, {"test-service", "The frame's test service", "test-service.log", ""});
}
