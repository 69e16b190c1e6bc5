// Addresses the desktop program talks to outside this machine: the update
// information document, the antenna-calibration download site and the
// support e-mail shown to the user. Each is a build setting, empty unless the
// build names one, and can be overridden by the key of the same meaning in
// the settings group "Updates" (an empty value there switches it off).
// Nothing is fetched while an address is empty.
#pragma once

#include <QString>

namespace core::UpdateSettings {

// "Updates/updateConfigUrl", else the build's VEXAL_UPDATE_CONFIG_URL.
QString updateConfigUrl();
// "Updates/antexSiteUrl", else the build's VEXAL_ANTEX_SITE_URL: scheme and
// host (and port) of the site whose "/pub/station/general" lists the ANTEX
// files.
QString antexSiteUrl();
// "Updates/supportEmail", else the build's VEXAL_SUPPORT_EMAIL.
QString supportEmail();

}  // namespace core::UpdateSettings
