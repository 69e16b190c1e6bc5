/*
 * Reads the service settings beside the program and builds a processing manager from them.
 * Unreadable settings end in a critical message and a null return, so the caller must check the
 * pointer.
 */
#include "jobs/processing_manager_factory.h"

#include "jobs/impl/processing_manager_impl.h"
#include "resources/file_utils.h"
#include "spawnery/spawnery_config_parser.h"

#include <QLoggingCategory>

#include <optional>

namespace core {

namespace {

Q_LOGGING_CATEGORY(managerFactoryLogs, "ProcessingManagerFactory")

}  // namespace

ProcessingManagerFactory::ProcessingManagerFactory(QObject* parent) : QObject(parent) {}

ProcessingManager* ProcessingManagerFactory::makeProcessingManager() {
    const QString path = FileUtils::applicationFilePath(QStringLiteral("spawnery.json"));
    QString problem;
    const std::optional<impl::SpawnerySettings> settings = impl::SpawneryConfigParser::read(path, &problem);
    if (!settings) {
        // The window shows the file and what is wrong with it.
        qCCritical(managerFactoryLogs).noquote()
            << QStringLiteral("Failed to parse %1: %2. Further work is impossible, aborting").arg(path, problem);
        return nullptr;
    }
    // release() gives up the smart pointer's ownership, so nothing here deletes the manager once
    // it is returned.
    return impl::makeProcessingManager(*settings).release();
}

}  // namespace core
