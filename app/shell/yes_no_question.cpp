/*
 * Looks up the dialog service through the root navigator's key, suspends until the dialog is
 * answered, and maps the returned variant to yes, no or none.
 */
#include "app/shell/yes_no_question.h"

#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/ui/dialog/base_dialog_type.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

QCoro::Task<std::optional<bool>> askYesNo(QString message) {
    auto* navigation = ServiceRegistry::instance().find<VlmNavigationService>();
    auto* dialogs = navigation ? dynamic_cast<VlmDialogService*>(navigation->navigatorKey().currentState()) : nullptr;
    if (!dialogs || !dialogs->host()) co_return std::nullopt;
    VlmDialogRequest request;
    request.type = BaseDialogType::YesNo;
    request.message = std::move(message);
    request.showCancel = true;
    const QVariant answer = co_await dialogs->show(std::move(request));
    // This test must come before toBool, which turns an invalid or null variant into false and
    // would make a cancel look like a no.
    if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
    co_return answer.toBool();
}
