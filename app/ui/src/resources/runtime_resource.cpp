/*
 * Returns a resource's path unchanged, warning in the caller's own logging category when it is
 * empty.
 */
#include "resources/runtime_resource.h"

namespace core::impl {

QString readyPath(const QString& path, const QLoggingCategory& category) {
    if (path.isEmpty()) qCWarning(category) << "The resource is not ready!";
    return path;
}

}  // namespace core::impl
