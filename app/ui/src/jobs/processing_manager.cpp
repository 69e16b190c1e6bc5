#include "jobs/processing_manager.h"

namespace core {

ProcessingManager::ProcessingManager(QObject* parent) : QObject(parent) {}

}  // namespace core
