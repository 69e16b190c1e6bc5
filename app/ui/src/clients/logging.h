// Logging categories of the service clients.
#pragma once

#include <QLoggingCategory>

namespace clients {

const QLoggingCategory& clientsFactoryLogs();
const QLoggingCategory& postProcessingClientLogs();
const QLoggingCategory& geotaggingClientLogs();
const QLoggingCategory& rinexConverterClientLogs();
const QLoggingCategory& stopAndGoClientLogs();
const QLoggingCategory& spawneryClientLogs();

}  // namespace clients
