// spawnery: the service factory. Starts a fresh service program for every
// CreateService call and tells the caller where it listens.
#include "services/common/service_main.h"
#include "services/spawnery/spawnery_service.h"

int main(int argc, char** argv) {
    return services::runServiceProgram<services::SpawneryImpl>(
        argc, argv,
        {"spawnery", "A simple service which is responsible for creating other computing services", "spawnery.log",
         "...", std::chrono::milliseconds(0)});
}
