// The addresses the program talks to outside this machine: the key of the
// settings group "Updates" wins over the build's value, an empty key switches
// the address off, and the values are read without surrounding blanks.

#include "updates/update_settings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

struct Address {
    const char* key;
    QString (*read)();
    const char* buildValue;
};

const Address kAddresses[] = {
    {"updateConfigUrl", &core::UpdateSettings::updateConfigUrl, VEXAL_TEST_UPDATE_CONFIG_URL},
    {"antexSiteUrl", &core::UpdateSettings::antexSiteUrl, VEXAL_TEST_ANTEX_SITE_URL},
    {"supportEmail", &core::UpdateSettings::supportEmail, VEXAL_TEST_SUPPORT_EMAIL},
};

void setUpdatesKey(const QString& key, const QVariant& value) {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Updates"));
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
}

}  // namespace

TEST(UpdateSettings, SettingsKeyOverridesTheBuildValue) {
    for (const Address& address : kAddresses) {
        const QString key = QString::fromLatin1(address.key);
        setUpdatesKey(key, QVariant());
        EXPECT_EQ(address.read(), QString::fromUtf8(address.buildValue).trimmed()) << address.key;

        setUpdatesKey(key, QStringLiteral("  https://updates.example.test:8443  \n"));
        EXPECT_EQ(address.read(), QStringLiteral("https://updates.example.test:8443")) << address.key;

        // Set but empty (or blank): off, even where the build names one.
        setUpdatesKey(key, QString());
        EXPECT_EQ(address.read(), QString()) << address.key;
        setUpdatesKey(key, QStringLiteral("   "));
        EXPECT_EQ(address.read(), QString()) << address.key;

        // The same key outside the group "Updates" is not asked.
        setUpdatesKey(key, QVariant());
        QSettings().setValue(key, QStringLiteral("https://elsewhere.example.test"));
        EXPECT_EQ(address.read(), QString::fromUtf8(address.buildValue).trimmed()) << address.key;
        QSettings().remove(key);
    }
}
