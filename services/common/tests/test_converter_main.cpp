// The test conversion program: the service frame around RinexConverterTestService.
#include "services/common/service_main.h"
#include "test_converter_service.h"

int main(int argc, char** argv) {
    return services::runServiceProgram<services::testdouble::RinexConverterTestService>(
        argc, argv, {"converter", "The test conversion service", "converter.log", ""});
}
