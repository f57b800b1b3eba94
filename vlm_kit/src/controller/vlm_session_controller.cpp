/*
 * Looks up one record in the local database and keeps only whether it was there; the database must
 * already be open when restoreSession() runs.
 */
#include "vlm_kit/src/controller/vlm_session_controller.h"

#include "vlm_kit/src/controller/vlm_local_database_controller.h"
#include "vlm_kit/src/service/service_registry.h"

VlmSessionController::VlmSessionController(QString storeName, QString recordKey)
    : _storeName(std::move(storeName)), _recordKey(std::move(recordKey)) {}

QCoro::Task<> VlmSessionController::restoreSession() {
    const auto& controller = ServiceRegistry::instance().get<VlmLocalDatabaseController>();
    _foundRecord = controller.database().find(_storeName, _recordKey).has_value();
    co_return;
}
