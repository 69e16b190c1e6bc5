// The runtime resources of the desktop program, in the "resources" folder
// beside the executable: the antenna calibration file, libmagic's file-type
// database and the time-zone database. The registry is built once per process
// and answers whether all are ready and where each lies.
#pragma once

#include "resources/runtime_resource.h"

#include <QString>

namespace core {

namespace RuntimeResources {
// True when the antenna file, the file-type database and the time-zone
// database are all ready.
bool allReady();
// The path of a resource; empty without a message for an unknown id.
QString path(RuntimeResourceId id);
}  // namespace RuntimeResources

}  // namespace core
