/*
 * Looks up each address in the user's settings first and falls back to the value compiled in,
 * trimming either one.
 */
#include "updates/update_settings.h"

#include <QSettings>

#ifndef VEXAL_UPDATE_CONFIG_URL
#define VEXAL_UPDATE_CONFIG_URL ""
#endif
#ifndef VEXAL_ANTEX_SITE_URL
#define VEXAL_ANTEX_SITE_URL ""
#endif
#ifndef VEXAL_SUPPORT_EMAIL
#define VEXAL_SUPPORT_EMAIL ""
#endif

namespace core::UpdateSettings {

namespace {

QString setting(const QString& key, const char* buildValue) {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Updates"));
    // Asks whether the key exists, not whether it has text: a stored blank value still wins over
    // the build's.
    if (settings.contains(key)) return settings.value(key).toString().trimmed();
    return QString::fromUtf8(buildValue).trimmed();
}

}  // namespace

QString updateConfigUrl() { return setting(QStringLiteral("updateConfigUrl"), VEXAL_UPDATE_CONFIG_URL); }
QString antexSiteUrl() { return setting(QStringLiteral("antexSiteUrl"), VEXAL_ANTEX_SITE_URL); }
QString supportEmail() { return setting(QStringLiteral("supportEmail"), VEXAL_SUPPORT_EMAIL); }

}  // namespace core::UpdateSettings
