/*
 * Supplies the default answer for managers that cannot judge availability beforehand.
 */
#include "jobs/processing_manager.h"

namespace core {

ProcessingManager::ProcessingManager(QObject* parent) : QObject(parent) {}

QString ProcessingManager::unavailableReason(int) const { return {}; }

}  // namespace core
