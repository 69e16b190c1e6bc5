/*
 * Defines the category functions; the quoted names are what Qt's logging filter rules match, so
 * renaming one detaches existing rules.
 */
#include "clients/logging.h"

namespace clients {

Q_LOGGING_CATEGORY(clientsFactoryLogs, "ClientsFactory")
Q_LOGGING_CATEGORY(postProcessingClientLogs, "PostProcessingClient")
Q_LOGGING_CATEGORY(geotaggingClientLogs, "GeotaggingClient")
Q_LOGGING_CATEGORY(rinexConverterClientLogs, "RinexConverterClient")
Q_LOGGING_CATEGORY(stopAndGoClientLogs, "StopAndGoClient")
Q_LOGGING_CATEGORY(spawneryClientLogs, "SpawneryClient")

}  // namespace clients
