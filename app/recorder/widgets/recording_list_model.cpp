/*
 * Turns the recorder view model's state into list rows and into the texts and flags around the
 * list. Each change notification of the view model runs refresh, which builds a complete new set
 * of rows, hands it to the keyed base class and then emits changed. The getters hold no state of
 * their own: apart from the row count, they ask the view model or its action objects on each call.
 * User input goes the other way, as calls on the view model that do not touch the rows directly.
 */
#include "app/recorder/widgets/recording_list_model.h"

#include "app/recorder/widgets/recorder_format.h"
#include "app/recorder/widgets/recorder_tasks.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_edits.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QPointer>

RecordingListModel::RecordingListModel(RecorderViewmodel& viewModel, QObject* parent)
    : KeyedListModel<RecordingListRow>(parent), _viewModel(&viewModel) {
    connect(&viewModel, &VlmChangeNotifier::changed, this, &RecordingListModel::refresh);
    // The connection covers only later notifications, so the rows that exist already are read once
    // here.
    refresh();
}

void RecordingListModel::refresh() {
    const QList<RecordingInfo> visible = _viewModel->visibleRecordings();
    const bool filtered = _viewModel->isFiltered();
    const auto selected = _viewModel->selectedId();
    const bool live = _viewModel->liveSelected();
    const RecordingLibraryActions& actions = *_viewModel->libraryActions();
    const QString dot = QStringLiteral(" · ");
    std::vector<RecordingListRow> next;
    next.reserve(std::size_t(visible.size()));
    for (const RecordingInfo& info : visible) {
        RecordingListRow row;
        row.key = info.header.id;
        const auto& project = info.projectName();
        // The project is named only where recordings of several projects can be mixed: "Run 1" of
        // project "Plant" reads "Plant / Run 1" in the unfiltered list and "Run 1" in the filtered
        // one. A recording without a project shows its bare name in both.
        row.title = filtered || !project ? info.footer.name : *project + QStringLiteral(" / ") + info.footer.name;
        row.meta = RecorderFormat::date(info.header.startedAt) + dot +
                   RecorderFormat::duration(std::chrono::microseconds(info.footer.durationMicros)) + dot +
                   RecorderFormat::bytes(info.size);
        row.recovered = info.footer.recovered;
        // The live item takes the highlight from the rows, even if the view model still holds a
        // selected id.
        row.highlighted = !live && selected && *selected == info.header.id;
        row.canDelete = actions.canDelete(info);
        next.push_back(std::move(row));
    }
    // The rows must be in place before changed is emitted, because count, watermarkShown and
    // filterLine read the row count when the screens ask again. The signal goes out even if no row
    // differs, since the live texts and the enabled flags can change on their own.
    setRows(std::move(next));
    Q_EMIT changed();
}

QVariant RecordingListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const RecordingListRow& row = _rows[std::size_t(index.row())];
    switch (role) {
        case IdRole: return row.key;
        case TitleRole: return row.title;
        case MetaRole: return row.meta;
        case RecoveredRole: return row.recovered;
        case HighlightedRole: return row.highlighted;
        case CanDeleteRole: return row.canDelete;
        default: return {};
    }
}

QHash<int, QByteArray> RecordingListModel::roleNames() const {
    // These names are what the QML delegates bind to, so renaming one breaks them without a
    // compile error. The key is called "recordingId" because "id" has its own meaning in QML.
    return {{IdRole, "recordingId"},       {TitleRole, "title"},           {MetaRole, "meta"},
            {RecoveredRole, "recovered"}, {HighlightedRole, "highlighted"}, {CanDeleteRole, "canDelete"}};
}

bool RecordingListModel::projectOpen() const { return _viewModel->projectName().has_value(); }

// Without an open project the filter reads as unchecked, whatever showAllProjects says.
bool RecordingListModel::filterChecked() const { return projectOpen() && !_viewModel->showAllProjects(); }

QString RecordingListModel::filterTooltip() const {
    const auto& tr = VlmTranslator::instance();
    const auto project = _viewModel->projectName();
    if (!project) return tr.tr(QStringLiteral("recordinglist.filter.noproject.tooltip"));
    // The key is the opposite of the present state: the project text while all projects are shown,
    // the show-all text while the list is filtered.
    return tr.tr(_viewModel->showAllProjects() ? QStringLiteral("recordinglist.filter.project.tooltip")
                                                : QStringLiteral("recordinglist.filter.showall.tooltip"),
                 {*project});
}

QString RecordingListModel::filterLine() const {
    const auto project = _viewModel->projectName();
    if (!project) return {};
    const auto& tr = VlmTranslator::instance();
    const QString all = QString::number(_viewModel->recordings().size());
    const double recordings = double(_viewModel->recordings().size());
    // The total picks the plural form in both texts. With 3 of 10 recordings listed, the project
    // text gets its form from 10 and the arguments project, "3" and "10".
    if (_viewModel->showAllProjects()) return tr.plural(QStringLiteral("recordinglist.filter.all.label"), recordings, QStringList{all});
    return tr.plural(QStringLiteral("recordinglist.filter.project.label"), recordings,
                     QStringList{*project, QString::number(count()), all});
}

bool RecordingListModel::folderSettingsEnabled() const { return _viewModel->libraryActions()->canChangeFolder(); }

QString RecordingListModel::folderSettingsTooltip() const {
    return folderSettingsEnabled() ? QStringLiteral("recordinglist.foldersetting.tooltip")
                                   : QStringLiteral("recordinglist.foldersetting.recording.tooltip");
}

bool RecordingListModel::liveShown() const { return _viewModel->isRecording(); }

QString RecordingListModel::liveName() const { return _viewModel->liveName(); }

QString RecordingListModel::liveMeta() const {
    if (!liveShown()) return {};
    // The raw message count picks the plural form, while the text itself receives the formatted
    // clock and count.
    return VlmTranslator::instance().plural(QStringLiteral("recordinglist.live.meta"), double(_viewModel->liveMessages()),
                                            QStringList{RecorderFormat::clock(_viewModel->liveElapsed()),
                                         RecorderFormat::count(_viewModel->liveMessages())});
}

bool RecordingListModel::liveSelected() const { return _viewModel->liveSelected(); }

bool RecordingListModel::importEnabled() const { return _viewModel->edits()->canImport(); }

bool RecordingListModel::folderEnabled() const { return _viewModel->libraryActions()->canOpenFolder(); }

// Searches all recordings, not just the visible ones; an id that is not found changes nothing. The
// selection runs unawaited, so it may still be under way when this returns.
void RecordingListModel::select(const QString& id) {
    for (const RecordingInfo& info : _viewModel->recordings()) {
        if (info.header.id == id) {
            runUnawaited(_viewModel->select(info));
            return;
        }
    }
}

void RecordingListModel::selectLive() { _viewModel->selectLive(); }

void RecordingListModel::toggleAllProjects() { runUnawaited(_viewModel->toggleAllProjects()); }

void RecordingListModel::reload() { runUnawaited(_viewModel->loadRecordings()); }
