// The time-zone database among the runtime resources ("tzdata"), checked
// by asking the date library for the current time zone.
#pragma once

#include "resources/runtime_resource.h"

#include <QString>

namespace core {

class TimezoneDatabase : public RuntimeResource {
public:
    TimezoneDatabase();
    explicit TimezoneDatabase(const QString& candidate);
    QString path() const override;
    bool isReady() const override;

private:
    QString m_path;
};

}  // namespace core
