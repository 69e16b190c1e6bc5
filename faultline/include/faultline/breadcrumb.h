// Breadcrumbs: short records of what happened before an event. The reporter
// keeps the last 100 and attaches them to every later event.
#pragma once

#include <faultline/export.h>
#include <faultline/types.h>

#include <string>

namespace sentry {

class FAULTLINE_EXPORT Breadcrumb {
public:
    Breadcrumb(BreadcrumbsType type, Level level, const std::string& category,
               const std::string& message);

    // Sends this breadcrumb; true when both keys could be set.
    bool push() const;
    // Sends one without building an object.
    static bool push(BreadcrumbsType type, Level level, const std::string& category,
                     const std::string& message);

    BreadcrumbsType type;
    Level level;
    std::string category;
    std::string message;
};

}  // namespace sentry
