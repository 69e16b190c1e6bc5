// Which services the local service factory can start, as far as the desktop
// program can tell before any job: the factory's table "services.json"
// beside the factory program, and the programs the table names. The window
// offers nothing that cannot work (a conversion without a conversion
// service), and says why.
#pragma once

#include "clients/service_id.h"
#include "spawnery/spawnery_settings.h"

#include <QString>

namespace core::impl {

// Why the factory of `settings` cannot start a service of `type`, in a
// user's words: "no conversion service is installed with Vexal Studio" (the
// table has no entry of its kind), "the conversion service's program
// '<path>' is not installed" (the entry's program is no executable file).
// Empty when it can, and when that cannot be told: a remote factory, or a
// table that cannot be read (the factory reports that itself).
QString serviceUnavailableReason(const SpawnerySettings& settings, clients::ServiceId::ServiceType type);

}  // namespace core::impl
