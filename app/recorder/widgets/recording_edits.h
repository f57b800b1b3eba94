#pragma once

#include "app/model/recording/topic_remap.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/tools/anonymize_rule.h"
#include "app/recorder/widgets/export_viewmodel.h"
#include "app/recorder/widgets/import_viewmodel.h"
#include "app/recorder/widgets/split_mode.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class FileDialogs;
class MergeViewmodel;
class RecorderViewmodel;
class RecordingEditor;
class RecordingLibrary;
class RecordingStore;
Q_MOC_INCLUDE("app/recorder/widgets/merge_viewmodel.h")

// The long operations of the recorder tab that read or write whole
// recordings: export, import, split, merge, anonymise, rename topics, keep
// the played topics and trim to the playback range. One runs at a time
// under the busy state (a label and a progress fraction), which is cleared
// however it ends; new recordings are listed, the first is selected and
// named in an information message. The recorder view model owns it.
class RecordingEdits : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recorder view model")
    // The label of the operation under way; empty when idle.
    Q_PROPERTY(QString busyLabel READ busyLabelText NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    // The fraction done, below 0 while none was reported.
    Q_PROPERTY(double busyProgress READ busyProgressValue NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(bool canTrim READ canTrim NOTIFY changed)
    Q_PROPERTY(bool canKeepTopics READ canKeepTopics NOTIFY changed)
    Q_PROPERTY(bool canImport READ canImport NOTIFY changed)

public:
    // A copy export moves the file through memory this much at a time.
    static constexpr qint64 kCopyPiece = 4 * 1024 * 1024;

    RecordingEdits(RecorderViewmodel& viewModel, RecordingLibrary& library, QObject* parent = nullptr);
    ~RecordingEdits() override;

    // Copies the store's file `fileName` to `path` in pieces of kCopyPiece,
    // into a file beside it that replaces `path` only once complete. The source is
    // opened first: a file that is gone fails before anything is written.
    static QCoro::Task<> copyFile(RecordingStore& store, QString fileName, QString path);

    // The file dialogs; the program's when none were set.
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { _dialogs = std::move(dialogs); }

    const std::optional<QString>& busyLabel() const { return _busyLabel; }
    const std::optional<double>& busyProgress() const { return _busyProgress; }
    QString busyLabelText() const { return _busyLabel.value_or(QString()); }
    bool isBusy() const { return _busyLabel.has_value(); }
    double busyProgressValue() const { return _busyProgress.value_or(-1); }

    bool canEdit() const;
    bool canTrim() const;
    bool canKeepTopics() const;
    bool canImport() const { return !_busyLabel; }

    // Every listed recording but the selected one, in list order.
    QList<RecordingInfo> otherRecordings() const;
    // The merge dialog's view model for the selected recording (owned by
    // the caller), or null without a selection.
    Q_INVOKABLE MergeViewmodel* newMergeViewmodel() const;
    // The selected recording's topics, sorted, for the rename dialog.
    Q_INVOKABLE QStringList selectedTopics() const;

    QCoro::Task<> exportRecording(ExportRequest request);
    QCoro::Task<> split(SplitMode mode);
    QCoro::Task<> merge(QList<RecordingInfo> recordings, QString name);
    QCoro::Task<> anonymize(QList<AnonymizeRule> rules, bool rewriteProperties);
    QCoro::Task<> renameTopics(QList<TopicRemap> remaps);
    QCoro::Task<> keepSelectedTopics();
    QCoro::Task<> trimToRange();
    QCoro::Task<> importRecording(ImportRequest request);

    // The same for the screens, with the dialogs' results; a failure that
    // the operation lets through shows as an error.
    Q_INVOKABLE void exportWith(const QVariant& request);
    Q_INVOKABLE void importWith(const QVariant& request);
    Q_INVOKABLE void splitWith(const QString& mode);
    Q_INVOKABLE void mergeWith(const QVariant& request);
    Q_INVOKABLE void anonymizeWith(const QVariant& request);
    Q_INVOKABLE void renameWith(const QVariant& remaps);
    Q_INVOKABLE void keepTopics();
    Q_INVOKABLE void trim();

    // Runs `action` under the busy state of `labelKey`; a failure shows as
    // "recorder.edit.error". The busy state is cleared in every case.
    QCoro::Task<> _busy(QString labelKey, std::function<QCoro::Task<>()> action);
    // An edit: the operation's new recordings are listed, the first is
    // selected and all are named in "recorder.edited.info".
    QCoro::Task<> _edit(QString labelKey, std::function<QCoro::Task<QList<RecordingInfo>>()> operation);
    void _onBusyProgress(double fraction);

Q_SIGNALS:
    void changed();

private:
    RecordingEditor& editor();
    std::shared_ptr<FileDialogs> dialogs();
    void detach(QCoro::Task<> task);
    QCoro::Task<> writeTextTo(RecordingInfo recording, QString path, ExportRequest request);

    RecorderViewmodel* _viewModel;
    RecordingLibrary* _library;
    std::unique_ptr<RecordingEditor> _editor;
    std::shared_ptr<FileDialogs> _dialogs;
    std::optional<QString> _busyLabel;
    std::optional<double> _busyProgress;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
