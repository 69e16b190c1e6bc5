// One runtime resource of the desktop program, in the "resources" folder
// beside the executable: its id in the registry, and what every resource
// answers (ready or not, and its path).
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace core {

enum class RuntimeResourceId : int {
    AntexFile = 0,
    LibMagicDatabase = 1,
    TimezoneDatabase = 2,
};

class RuntimeResource {
public:
    // The absolute path, or empty (with the warning "The resource is not
    // ready!") when the resource is not ready.
    virtual QString path() const = 0;
    virtual bool isReady() const = 0;
    virtual ~RuntimeResource() = default;
};

namespace impl {
// `path`, with the warning "The resource is not ready!" in `category` when
// it is empty.
QString readyPath(const QString& path, const QLoggingCategory& category);
}  // namespace impl

}  // namespace core
