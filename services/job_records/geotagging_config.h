// The geotagging job's configuration, the same record in the desktop program
// and in the service.
#pragma once

#include <string>

namespace daravowrapper::geotagging {

struct GeoTaggingConfig {
    std::string eventsFilePath;
    std::string imageDirPath;
    std::string resultsDirPath;        // empty: tag in place
    std::string libmagicDatabasePath;  // empty: the system database
};

}  // namespace daravowrapper::geotagging
