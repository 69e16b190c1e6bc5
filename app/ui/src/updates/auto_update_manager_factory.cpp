/*
 * Joins the concrete downloader and updater into one manager, which receives both as unique
 * pointers.
 */
#include "updates/auto_update_manager_factory.h"

#include "updates/impl/app_updater_impl.h"
#include "updates/impl/auto_update_manager_impl.h"
#include "updates/impl/file_downloader_impl.h"
#include "updates/update_settings.h"

#include <memory>

namespace core {

AutoUpdateManager* AutoUpdateManagerFactory::createAutoUpdateManager() {
    // Having no parent lets the QML engine take ownership of the returned object; a C++ caller
    // must delete it.
    return new impl::AutoUpdateManagerImpl(std::make_unique<impl::FileDownloaderImpl>(),
                                           std::make_unique<impl::AppUpdaterImpl>(),
                                           UpdateSettings::updateConfigUrl());
}

}  // namespace core
