// Constructors of the client interfaces: each registers the types its
// signals carry across threads.
#include "clients/geotagging_client.h"
#include "clients/post_processing_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/spawnery_client.h"
#include "clients/stop_and_go_client.h"

namespace clients {

// Makes the result types usable as arguments of queued signals, which Qt looks up by name; the
// strings therefore carry the full qualification used in the signal declarations. JobProgress is
// missing here because the ServiceClient constructor, which runs first, registers it.
PostProcessingClient::PostProcessingClient() {
    registerMetaTypeOnce<PostProcResult>("clients::PostProcessingClient::PostProcResult");
}

StopAndGoClient::StopAndGoClient() {
    registerMetaTypeOnce<StopAndGoResult>("clients::StopAndGoClient::StopAndGoResult");
}

GeotaggingClient::GeotaggingClient() {
    registerMetaTypeOnce<GeotaggingResult>("clients::GeotaggingClient::GeotaggingResult");
}

RinexConverterClient::RinexConverterClient() {
    registerMetaTypeOnce<ConvResult>("clients::RinexConverterClient::ConvResult");
}

// ServiceId is the only type needing registration: the channel is a QString, which Qt knows
// already.
SpawneryClient::SpawneryClient() { registerMetaTypeOnce<ServiceId>("clients::ServiceId"); }

}  // namespace clients
