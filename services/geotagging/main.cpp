// phototack: the geotagging service program.
#include "services/common/service_main.h"
#include "services/geotagging/geotagging_service.h"

// Hands the command line to runServiceProgram for GeotaggingServiceImpl and returns its result as
// the process exit status.
int main(int argc, char** argv) {
    return services::runServiceProgram<services::geotagging::GeotaggingServiceImpl>(
        argc, argv, {"geotagging", "The Geotagging server app", "geotagging.log", ""});
}
