/*
 * Turns the filter text, mode and flag a screen sends into either a compiled filter or an error
 * text, then notifies.
 */
#include "app/message_viewer/widgets/viewer_filter.h"

#include "vlm_kit/src/service/errors.h"

void ViewerFilter::applyFilter(const QString& text, const QString& mode, const QVariant& regex) {
    const std::optional<MessageFilterMode> filterMode = kMessageFilterModeNames.fromName(mode);
    std::optional<bool> flag;
    // Only a real boolean counts: toBool() on an undefined value would give false and clear the
    // stored flag.
    if (regex.typeId() == QMetaType::Bool) flag = regex.toBool();
    setFilter(text, filterMode, flag);
}

void ViewerFilter::setFilter(const QString& text, std::optional<MessageFilterMode> mode, std::optional<bool> regex) {
    if (mode) _mode = *mode;
    if (regex) _regex = *regex;
    try {
        _filter = MessageFilter::create(text, _mode, _regex);
        _error.reset();
    } catch (const FormatException& e) {
        _filter.reset();
        _error = e.message();
    }
    notifyListeners();
}
