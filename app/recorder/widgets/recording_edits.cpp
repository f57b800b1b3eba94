/*
 * Runs the operations that read or write whole recordings as coroutines, with one shared busy
 * label and progress fraction. The entry points for QML unpack their argument and pass a task to
 * detach, which shows whatever the task throws. Operations that create recordings go through
 * _edit, which wraps them for _busy; an export uses _busy directly. Selection and playback options
 * come from the recorder view model, and the selected recording is copied before the first wait.
 * Since this object can be destroyed during a wait, _busy and _edit hold a share of the _alive
 * flag and test it before they touch members again.
 */
#include "recording_edits.h"

#include "app/recorder/format/recording_file.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/import_file_reader.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/storage/recording_store.h"
#include "app/recorder/tools/recording_editor.h"
#include "app/recorder/tools/recording_export.h"
#include "app/recorder/tools/recording_import.h"
#include "app/recorder/widgets/anonymize_viewmodel.h"
#include "app/recorder/widgets/merge_viewmodel.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/widgets/file_dialogs.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QSet>
#include <algorithm>
#include <exception>

namespace recording_edits {

// Takes the common base class so that both QTemporaryFile and QSaveFile fit. The message names the
// path the user chose, not that of the temporary file, and adds the device's own error text.
[[noreturn]] void cannotWrite(const QFileDevice& file, const QString& path) {
    throw FileSystemError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
}

// A list of one: coroutines here build no list from braces.
QList<RecordingInfo> one(const RecordingInfo& info) {
    QList<RecordingInfo> list;
    list << info;
    return list;
}

// Does for a text what one() does for a recording; the notices take their arguments as such a
// list.
QStringList words(const QString& text) {
    QStringList list;
    list << text;
    return list;
}

// The footer topics of `recording` that `options` play.
QSet<QString> playedTopics(const RecordingInfo& recording, const PlaybackOptions& options) {
    QSet<QString> topics;
    for (const QString& topic : recording.footer.topics) {
        if (options.plays(topic)) topics.insert(topic);
    }
    return topics;
}

}  // namespace recording_edits

RecordingEdits::RecordingEdits(RecorderViewmodel& viewModel, RecordingLibrary& library, QObject* parent)
    : QObject(parent), _viewModel(&viewModel), _library(&library) {
    // canEdit, canTrim and canKeepTopics depend on the view model's state, so its changes are
    // passed on as changes of these properties.
    connect(&viewModel, &VlmChangeNotifier::changed, this, &RecordingEdits::changed);
}

// Coroutines still waiting hold their own share of this flag, so they can read it after the object
// is gone.
RecordingEdits::~RecordingEdits() { *_alive = false; }

RecordingEditor& RecordingEdits::editor() {
    // Made at first use and then kept. The callback holds a plain `this`, which suits an editor
    // owned by this object.
    if (!_editor) _editor = std::make_unique<RecordingEditor>(*_library, [this](double f) { _onBusyProgress(f); });
    return *_editor;
}

std::shared_ptr<FileDialogs> RecordingEdits::dialogs() { return _dialogs ? _dialogs : FileDialogs::current(_viewModel); }

bool RecordingEdits::canEdit() const { return _viewModel->selected() && !_viewModel->liveSelected() && !_busyLabel; }

bool RecordingEdits::canTrim() const {
    // The range bounds are optionals, so the test below asks whether a bound is set, not whether
    // it differs from zero: a start of 0 counts. One bound is enough, because trimToRange fills in
    // the other.
    const PlaybackOptions& options = _viewModel->options();
    return canEdit() && (options.rangeStartMicros || options.rangeEndMicros);
}

bool RecordingEdits::canKeepTopics() const {
    if (!canEdit()) return false;
    const int selected = _viewModel->selectedTopicCount();
    // Keeping none or all of the topics is ruled out. With three topics in the footer, one or two
    // selected pass, while zero or three do not.
    return selected > 0 && selected < _viewModel->selected()->footer.topics.size();
}

QList<RecordingInfo> RecordingEdits::otherRecordings() const {
    const std::optional<QString>& id = _viewModel->selectedId();
    QList<RecordingInfo> others;
    for (const RecordingInfo& info : _viewModel->recordings()) {
        // Without a selection no entry is left out, so the whole list is returned.
        if (!id || info.header.id != *id) others << info;
    }
    return others;
}

MergeViewmodel* RecordingEdits::newMergeViewmodel() const {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) return nullptr;
    auto* vm = new MergeViewmodel(*selected, otherRecordings());
    // Hands the object to the QML engine, which may collect it once no script refers to it;
    // nothing here keeps the pointer.
    QQmlEngine::setObjectOwnership(vm, QQmlEngine::JavaScriptOwnership);
    return vm;
}

QStringList RecordingEdits::selectedTopics() const {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) return {};
    // Sorting works on a copy, so the order in the recording's footer stays as it is.
    QStringList topics = selected->footer.topics;
    topics.sort();
    return topics;
}

void RecordingEdits::_onBusyProgress(double fraction) {
    _busyProgress = fraction;
    // The fraction is stored in any case, but no signal goes out once the view model is disposed.
    if (!_viewModel->disposed()) Q_EMIT changed();
}

QCoro::Task<> RecordingEdits::_busy(QString labelKey, std::function<QCoro::Task<>()> action) {
    // A copy of the pointer lives in the coroutine frame, so it stays readable even if `this` is
    // destroyed during the wait below. `action` is taken by value for a similar reason: a lambda
    // coroutine reads its captures from the closure, which must therefore outlive the run.
    const std::shared_ptr<bool> alive = _alive;
    _busyLabel = VlmTranslator::instance().t(labelKey);
    // Drops the fraction left by an earlier operation, so busyProgress reads -1 until the new one
    // reports.
    _busyProgress.reset();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        // The exception is kept and shown further down, because the liveness test has to come
        // before any use of members.
        failure = std::current_exception();
    }
    // Must stay ahead of every member access below: with the object gone there is no busy state
    // left to clear.
    if (!*alive) co_return;
    if (failure) {
        try {
            _viewModel->notices.error(QStringLiteral("recorder.edit.error"), recording_edits::words(errorMessageOf(failure)));
        } catch (...) {
            // The busy state is cleared below whatever showing the error did.
        }
    }
    _busyLabel.reset();
    _busyProgress.reset();
    if (!_viewModel->disposed()) Q_EMIT changed();
}

QCoro::Task<> RecordingEdits::_edit(QString labelKey, std::function<QCoro::Task<QList<RecordingInfo>>()> operation) {
    // Copies `operation` into the closure, which _busy keeps until the run ends. An exception from
    // the operation passes through here to _busy, which shows it; the list is then not reloaded
    // and no message names new recordings.
    std::function<QCoro::Task<>()> action = [this, operation]() -> QCoro::Task<> {
        const std::shared_ptr<bool> alive = _alive;
        const QList<RecordingInfo> created = co_await operation();
        // Both conditions are tested again after each of the first two waits, since the object or
        // the view model may have ended meanwhile.
        if (!*alive || _viewModel->disposed()) co_return;
        co_await _viewModel->loadRecordings();
        if (!*alive || _viewModel->disposed() || created.isEmpty()) co_return;
        for (const RecordingInfo& info : _viewModel->recordings()) {
            // The new recording is looked up by id in the reloaded list, and that entry is
            // selected. If a split created A and B, A is selected and the message reads "A, B". If
            // A is not in the list, the selection is left alone but the message still appears.
            if (info.header.id == created.first().header.id) {
                co_await _viewModel->select(info);
                // Leaving the loop right after the wait also matters because selecting may change
                // the list being walked.
                break;
            }
        }
        QStringList names;
        for (const RecordingInfo& info : created) names << info.footer.name;
        _viewModel->notices.info(QStringLiteral("recorder.edited.info"), recording_edits::words(names.join(QStringLiteral(", "))));
    };
    co_await _busy(labelKey, std::move(action));
}

QCoro::Task<> RecordingEdits::exportRecording(ExportRequest request) {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) throw StateError(QStringLiteral("No recording is selected"));
    // Copied before the dialog opens, so choosing another recording while it is shown does not
    // change what is exported.
    const RecordingInfo recording = *selected;
    const QString title = VlmTranslator::instance().t(QStringLiteral("recorder.export.title"));
    const QString suggested = RecordingExport::fileNameFor(recording.footer.name, request.format);
    const QStringList extensions{RecordingExport::extensionOf(request.format)};
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<FileDialogs> files = dialogs();
    const std::optional<QString> path = co_await files->saveFile(title, suggested, extensions);
    // No path means the dialog gave no file; the busy state has not begun yet, so there is nothing
    // to undo.
    if (!path || !*alive) co_return;
    const QString label = QStringLiteral("recorder.export.busy");
    std::function<QCoro::Task<>()> action = [this, recording, path = *path, request]() -> QCoro::Task<> {
        // The recorder's own format is copied byte for byte, so the request's range, topic and
        // column choices have no effect on it. The text formats are written anew from the
        // messages.
        if (request.format == ExportFormat::mqttrec) {
            co_await copyFile(_library->store(), recording.file, path);
        } else {
            co_await writeTextTo(recording, path, request);
            _viewModel->notices.info(QStringLiteral("recorder.exported.info"), recording_edits::words(path));
        }
    };
    co_await _busy(label, std::move(action));
}

QCoro::Task<> RecordingEdits::copyFile(RecordingStore& store, QString fileName, QString path) {
    std::unique_ptr<RecordingFile> source = co_await store.openForReading(fileName);
    // C++ allows no co_await inside a catch block, so the failure is held here until the source
    // has been closed, then thrown again.
    std::exception_ptr failure;
    try {
        const qint64 length = co_await source->length();
        // A file beside the target takes the copy and replaces the target only
        // once complete, so a failed copy leaves the target as it was. Unlike a
        // saved document it is not forced to the disk first: a copy that a
        // crash cuts short is made again from the recording, which stays.
        QTemporaryFile target(path + QStringLiteral(".XXXXXX"));
        if (!target.open()) recording_edits::cannotWrite(target, path);
        // With pieces of 4 MiB, a file of 10 MiB is read as 4, 4 and 2 MiB. The position moves by
        // the bytes actually received, so a short read is continued from where it ended. An empty
        // source skips the loop and gives an empty file.
        for (qint64 at = 0; at < length;) {
            const QByteArray bytes = co_await source->read(at, std::min(kCopyPiece, length - at));
            // An empty read before `length` is reached would otherwise repeat forever at the same
            // position.
            if (bytes.isEmpty()) throw FileSystemError(fileName + QStringLiteral(" became shorter while it was copied"));
            if (target.write(bytes) != bytes.size()) recording_edits::cannotWrite(target, path);
            at += bytes.size();
        }
        // Writes are buffered, so a full disk may show only here; it has to be noticed before the
        // target is replaced.
        if (!target.flush()) recording_edits::cannotWrite(target, path);
        // QTemporaryFile creates its file for the owner alone. This gives the copy the usual
        // rights: the owner reads and writes, others read.
        target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
        // QFile::rename refuses to overwrite an existing file, whereas the POSIX call replaces it
        // in one step.
        if (::rename(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
            throw FileSystemError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                                  QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Switched off only after the rename succeeded. On each earlier failure the destructor
        // still removes the partial copy.
        target.setAutoRemove(false);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await source->close();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> RecordingEdits::writeTextTo(RecordingInfo recording, QString path, ExportRequest request) {
    // A copy, so changes to the range or topics during the export do not affect the lines still to
    // be written.
    const PlaybackOptions options = _viewModel->options();
    // Left unset, it means no topic choice, which differs from a set that is empty because no
    // footer topic is played.
    std::optional<QSet<QString>> topics;
    if (request.topicsOnly) topics = recording_edits::playedTopics(recording, options);
    std::optional<qint64> from;
    std::optional<qint64> to;
    // A bound missing in the options stays unset: with only a start of 5 seconds, `from` is
    // 5000000 and `to` has no value.
    if (request.rangeOnly) {
        from = options.rangeStartMicros;
        to = options.rangeEndMicros;
    }
    std::unique_ptr<RecordingReader> reader = co_await _library->open(recording);
    std::exception_ptr failure;
    try {
        // QSaveFile writes to a temporary file and replaces the target on commit; destroyed
        // without one, it leaves the target untouched. It is shared because it cannot be copied,
        // while the sink holding it may be.
        auto target = std::make_shared<QSaveFile>(path);
        if (!target->open(QIODevice::WriteOnly)) recording_edits::cannotWrite(*target, path);
        RecordingExport::LineSink sink = [target, path](std::string_view line) {
            if (target->write(line.data(), qint64(line.size())) != qint64(line.size())) recording_edits::cannotWrite(*target, path);
        };
        co_await RecordingExport::writeText(*reader, sink, request.columns, request.format, from, to, topics);
        if (!target->commit()) recording_edits::cannotWrite(*target, path);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, outside the catch block, where waiting is allowed.
    co_await reader->close();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> RecordingEdits::split(SplitMode mode) {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) throw StateError(QStringLiteral("No recording is selected"));
    const RecordingInfo recording = *selected;
    // Read before the edit starts; without a playhead the split offset is 0.
    const qint64 playhead = _viewModel->playheadMicros().value_or(0);
    const QString label = QStringLiteral("recorder.edit.split.busy");
    std::function<QCoro::Task<QList<RecordingInfo>>()> action = [this, recording, playhead, mode]() -> QCoro::Task<QList<RecordingInfo>> {
        switch (mode) {
        case SplitMode::byTopic: co_return co_await editor().splitByTopic(recording);
        case SplitMode::atPlayhead: {
            QList<qint64> at;
            at << playhead;
            co_return co_await editor().splitAt(recording, at);
        }
        // Leaves the switch for the code below, which uses each bookmark's offset as a cut.
        // Bookmarks at 2 and 5 seconds give 2000000 and 5000000, passed on in footer order.
        case SplitMode::atBookmarks: break;
        }
        QList<qint64> offsets;
        for (const Bookmark& b : recording.footer.bookmarks) offsets << b.offsetMicros;
        co_return co_await editor().splitAt(recording, offsets);
    };
    co_await _edit(label, std::move(action));
}

QCoro::Task<> RecordingEdits::merge(QList<RecordingInfo> recordings, QString name) {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) throw StateError(QStringLiteral("No recording is selected"));
    // The selected recording comes first, followed by the others in the order given.
    QList<RecordingInfo> all = recording_edits::one(*selected);
    all << recordings;
    const QString label = QStringLiteral("recorder.edit.merge.busy");
    std::function<QCoro::Task<QList<RecordingInfo>>()> action = [this, all, name]() -> QCoro::Task<QList<RecordingInfo>> {
        const RecordingInfo merged = co_await editor().merge(all, name);
        co_return recording_edits::one(merged);
    };
    co_await _edit(label, std::move(action));
}

QCoro::Task<> RecordingEdits::anonymize(QList<AnonymizeRule> rules, bool rewriteProperties) {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) throw StateError(QStringLiteral("No recording is selected"));
    const RecordingInfo recording = *selected;
    const QString label = QStringLiteral("recorder.edit.anonymize.busy");
    std::function<QCoro::Task<QList<RecordingInfo>>()> action = [this, recording, rules, rewriteProperties]() -> QCoro::Task<QList<RecordingInfo>> {
                       co_return recording_edits::one(co_await editor().anonymize(recording, rules, rewriteProperties));
                   };
    co_await _edit(label, std::move(action));
}

QCoro::Task<> RecordingEdits::renameTopics(QList<TopicRemap> remaps) {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) throw StateError(QStringLiteral("No recording is selected"));
    const RecordingInfo recording = *selected;
    const QString label = QStringLiteral("recorder.edit.rename.busy");
    std::function<QCoro::Task<QList<RecordingInfo>>()> action = [this, recording, remaps]() -> QCoro::Task<QList<RecordingInfo>> {
        co_return recording_edits::one(co_await editor().renameTopics(recording, remaps));
    };
    co_await _edit(label, std::move(action));
}

QCoro::Task<> RecordingEdits::keepSelectedTopics() {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) throw StateError(QStringLiteral("No recording is selected"));
    const RecordingInfo recording = *selected;
    // Worked out up front, so the set stays fixed even if the topic selection changes while the
    // edit runs.
    const QSet<QString> topics = recording_edits::playedTopics(recording, _viewModel->options());
    const QString label = QStringLiteral("recorder.edit.topics.busy");
    std::function<QCoro::Task<QList<RecordingInfo>>()> action = [this, recording, topics]() -> QCoro::Task<QList<RecordingInfo>> {
        co_return recording_edits::one(co_await editor().keepTopics(recording, topics));
    };
    co_await _edit(label, std::move(action));
}

QCoro::Task<> RecordingEdits::trimToRange() {
    const std::optional<RecordingInfo> selected = _viewModel->selected();
    if (!selected) throw StateError(QStringLiteral("No recording is selected"));
    const RecordingInfo recording = *selected;
    const QString label = QStringLiteral("recorder.edit.trim.busy");
    std::function<QCoro::Task<QList<RecordingInfo>>()> action = [this, recording]() -> QCoro::Task<QList<RecordingInfo>> {
        // The range as it is when the edit begins.
        const PlaybackOptions& options = _viewModel->options();
        // A missing bound falls back to the recording's own end: with only a start of 3 seconds in
        // a recording of 10, the trim runs from 3000000 to 10000000.
        const qint64 start = options.rangeStartMicros.value_or(0);
        const qint64 end = options.rangeEndMicros.value_or(recording.footer.durationMicros);
        co_return recording_edits::one(co_await editor().trim(recording, start, end));
    };
    co_await _edit(label, std::move(action));
}

QCoro::Task<> RecordingEdits::importRecording(ImportRequest request) {
    const QString label = QStringLiteral("recorder.import.busy");
    std::function<QCoro::Task<QList<RecordingInfo>>()> action = [this, request]() -> QCoro::Task<QList<RecordingInfo>> {
        if (request.format == ImportFormat::mqttrec) {
            // Bytes in the request win over its path, here and for the other formats below. This
            // format goes straight to the library, without progress reports.
            if (request.bytes) co_return recording_edits::one(co_await _library->importBytes(request.fileName, *request.bytes));
            co_return recording_edits::one(co_await _library->importFile(request.path.value_or(QString())));
        }
        QByteArray bytes = request.bytes ? *request.bytes : ImportFileReader::read(request.path.value_or(QString()));
        // Lives in the coroutine frame across the wait, so its count of skipped entries can be
        // read afterwards.
        RecordingImport importer(*_library);
        const RecordingInfo info = co_await importer.importBytes(std::move(bytes), request.format, request.interval,
                                                                request.name, [this](double f) { _onBusyProgress(f); });
        if (importer.skipped > 0) {
            // Shown before _edit reloads the list and names the new recording. The number is
            // passed twice: as a value that picks the plural form and as the text to insert.
            RecorderNotices::showText(_viewModel->notices.onWarning,
                                      VlmTranslator::instance().plural(QStringLiteral("recorder.import.skipped"), double(importer.skipped),
                                                                       QStringList{QString::number(importer.skipped)}));
        }
        co_return QList<RecordingInfo>{info};
    };
    co_await _edit(label, std::move(action));
}

void RecordingEdits::detach(QCoro::Task<> task) {
    // The task and the guarded pointer are parameters, not captures: parameters are moved into the
    // coroutine frame, while the closure is a temporary that dies at the end of this statement.
    // QPointer turns null when the object is destroyed, so a late failure is then dropped.
    // Failures inside _busy are shown there already; what arrives here was thrown outside it, such
    // as the StateError for a missing selection.
    [](QCoro::Task<> t, QPointer<RecordingEdits> self) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            if (self) self->_viewModel->notices.error(QStringLiteral("recorder.edit.error"), recording_edits::words(errorMessageOf(std::current_exception())));
        }
    }(std::move(task), this);
}

void RecordingEdits::exportWith(const QVariant& request) {
    // A value of another type is ignored without a message, as in the other entry points that take
    // a variant.
    if (request.canConvert<ExportRequest>()) detach(exportRecording(request.value<ExportRequest>()));
}

void RecordingEdits::importWith(const QVariant& request) {
    if (request.canConvert<ImportRequest>()) detach(importRecording(request.value<ImportRequest>()));
}

void RecordingEdits::splitWith(const QString& mode) {
    // A name that matches no split mode does nothing.
    if (const std::optional<SplitMode> m = kSplitModeNames.fromName(mode)) detach(split(*m));
}

void RecordingEdits::mergeWith(const QVariant& request) {
    if (!request.canConvert<MergeRequest>()) return;
    const MergeRequest r = request.value<MergeRequest>();
    detach(merge(r.recordings, r.name));
}

void RecordingEdits::anonymizeWith(const QVariant& request) {
    if (!request.canConvert<AnonymizeRequest>()) return;
    const AnonymizeRequest r = request.value<AnonymizeRequest>();
    detach(anonymize(r.rules, r.properties));
}

void RecordingEdits::renameWith(const QVariant& remaps) {
    if (remaps.canConvert<QList<TopicRemap>>()) detach(renameTopics(remaps.value<QList<TopicRemap>>()));
}

void RecordingEdits::keepTopics() { detach(keepSelectedTopics()); }

void RecordingEdits::trim() { detach(trimToRange()); }
