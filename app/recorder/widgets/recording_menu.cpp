/*
 * Builds the menu of a recording and runs those of its actions that need no dialog. The screens
 * ask itemsFor by id, which finds the recording, lets entriesFor work out titles and enabled
 * states from the view model's present state, and flattens the entries into maps. A chosen value
 * comes back through run, which passes it to the library actions or the edits. Nothing is cached,
 * so the entries have to be asked for anew after changed.
 */
#include "app/recorder/widgets/recording_menu.h"

#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_edits.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QVariantMap>

RecordingMenu::RecordingMenu(RecorderViewmodel& viewModel, QObject* parent) : QObject(parent), _viewModel(&viewModel) {
    connect(&viewModel, &VlmChangeNotifier::changed, this, &RecordingMenu::changed);
}

void RecordingMenu::setDiscoverAvailable(bool available) {
    // An unchanged value emits nothing, which spares the screens a needless rebuild of the menu.
    if (_discoverAvailable == available) return;
    _discoverAvailable = available;
    Q_EMIT changed();
}

QList<RecordingMenu::Entry> RecordingMenu::entriesFor(const RecordingInfo& recording) const {
    const auto& tr = VlmTranslator::instance();
    const RecordingEdits& edits = *_viewModel->edits();
    const RecordingLibraryActions& actions = *_viewModel->libraryActions();
    const auto selected = _viewModel->selected();
    // Edits work on the selection, so a menu opened on another row gets its edit entries disabled.
    // The header ids are compared, not the objects.
    const bool editable = edits.canEdit() && selected && selected->header.id == recording.header.id;
    // One value drives both the action and the text: "trim" gives the title key
    // "recorder.menu.trim". The arguments fill the placeholders of the translated title.
    auto item = [&](const char* value, const char* icon, bool enabled, const QStringList& arguments = {}) {
        Entry e;
        e.value = QString::fromLatin1(value);
        e.titleKey = QStringLiteral("recorder.menu.") + e.value;
        e.title = tr.tr(e.titleKey, arguments);
        e.icon = QString::fromLatin1(icon);
        e.enabled = enabled;
        return e;
    };
    // A default entry has an empty value, and that is what itemsFor reports as a divider.
    const Entry divider;
    Entry discover = item("discover", "travel_explore", actions.isProjectOpen());
    // A hidden entry stays in the list with visible false, so the order and number of entries do
    // not depend on it.
    discover.visible = _discoverAvailable;
    return {item("edit", "edit", true),
            item("assign", "drive_file_move", actions.canAssignToProject(recording),
                 {_viewModel->projectName().value_or(QString())}),
            divider,
            item("trim", "content_cut", editable && edits.canTrim()),
            item("topics", "checklist", editable && edits.canKeepTopics()),
            item("rename", "drive_file_rename_outline", editable),
            item("anonymize", "visibility_off", editable),
            item("merge", "merge_type", editable && !edits.otherRecordings().isEmpty()),
            item("split", "call_split", editable),
            divider,
            item("export", "download", editable),
            discover,
            divider,
            item("delete", "delete", actions.canDelete(recording))};
}

// Answers a copy, which stays valid if the view model's list changes afterwards. Recordings hidden
// by the project filter are found too.
std::optional<RecordingInfo> RecordingMenu::listed(const QString& id) const {
    for (const RecordingInfo& info : _viewModel->recordings()) {
        if (info.header.id == id) return info;
    }
    return std::nullopt;
}

QVariantList RecordingMenu::itemsFor(const QString& id) const {
    const auto recording = listed(id);
    if (!recording) return {};
    QVariantList out;
    for (const Entry& e : entriesFor(*recording)) {
        out << QVariantMap{{QStringLiteral("value"), e.value},     {QStringLiteral("title"), e.title},
                           {QStringLiteral("icon"), e.icon},       {QStringLiteral("enabled"), e.enabled},
                           {QStringLiteral("visible"), e.visible}, {QStringLiteral("divider"), e.value.isEmpty()}};
    }
    return out;
}

// True means that the value was taken up here, not that the action has succeeded. For the selected
// recording "rename" gives false, which leaves it to the page; "trim" gives false as well when the
// id is not the selected one.
bool RecordingMenu::run(const QString& id, const QString& value) {
    // Assigning goes by id and needs no selection, so it is handled before the selection check
    // below.
    if (value == QStringLiteral("assign")) {
        _viewModel->libraryActions()->assignId(id);
        return true;
    }
    // The edits act on the selected recording: their entries are enabled
    // only for it.
    const auto selected = _viewModel->selected();
    if (!selected || selected->header.id != id) return false;
    if (value == QStringLiteral("trim")) {
        _viewModel->edits()->trim();
        return true;
    }
    if (value == QStringLiteral("topics")) {
        _viewModel->edits()->keepTopics();
        return true;
    }
    return false;
}
