// libmagic's compiled file-type database among the runtime resources
// ("magic.mgc").
#pragma once

#include "resources/runtime_resource.h"

#include <QString>

namespace core {

class LibMagicDatabase : public RuntimeResource {
public:
    LibMagicDatabase();
    explicit LibMagicDatabase(const QString& candidate);
    QString path() const override;
    bool isReady() const override;

private:
    QString m_path;
};

}  // namespace core
