// Event levels and breadcrumb types with their texts.
#pragma once

#include <faultline/export.h>

#include <string>

namespace sentry {

enum class Level : int {
    Info = 0,
    Debug = 1,
    Warning = 2,
    Error = 3,
    Fatal = 4,
};

enum class BreadcrumbsType : int {
    Info = 0,
    Debug = 1,
    Error = 2,
    Navigation = 3,
    Http = 4,
    Query = 5,
    Transaction = 6,
    Ui = 7,
    User = 8,
};

namespace utils {

// "info", "debug", "warning", "error", "fatal". A value outside the
// enumeration gives "debug", the level of an event nobody set one for.
FAULTLINE_EXPORT std::string levelToString(Level level);

// "info", "debug", "error", "navigation", "http", "query", "transaction",
// "ui", "user". A value outside the enumeration gives "default".
FAULTLINE_EXPORT std::string breadcrumbsTypeToString(BreadcrumbsType type);

}  // namespace utils
}  // namespace sentry
