/*
 * Looks up a translation only when there is a callback to receive it.
 */
#include "app/recorder/widgets/recorder_notices.h"

#include "vlm_kit/src/service/vlm_translator.h"

void RecorderNotices::show(const Callback& callback, const QString& key, const QStringList& arguments) {
    if (!callback) return;
    callback(VlmTranslator::instance().tr(key, arguments));
}
