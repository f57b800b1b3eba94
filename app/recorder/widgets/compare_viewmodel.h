#pragma once

#include "app/model/recording/topic_remap.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/tools/compare_options.h"
#include "app/recorder/tools/compare_result.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class RecordingLibrary;

// The comparison tab: the options form, the recordings that B can be, one
// comparison at a time with its progress, and the last result, which
// belongs to recording A (kept across range changes and failed runs).
// Recording B is always compared whole; A's range only when ticked.
class CompareViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording tabs")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY changed)
    Q_PROPERTY(QString recordingName READ recordingName NOTIFY changed)
    Q_PROPERTY(bool hasRange READ hasRange NOTIFY changed)
    // [{value: header id, text: "<name> · <date>"}] in the library's order.
    Q_PROPERTY(QVariantList candidateList READ candidateList NOTIFY changed)
    // The candidate that the form holds as B: its index in candidateList
    // and its text; -1 and empty while none is chosen.
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY changed)
    Q_PROPERTY(QString chosenText READ chosenText NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(bool resultEqual READ resultEqual NOTIFY changed)
    Q_PROPERTY(QString verdictText READ verdictText NOTIFY changed)
    // One map per topic: texts of the five columns and which read as errors.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit CompareViewmodel(RecordingLibrary* library = nullptr, QObject* parent = nullptr);
    ~CompareViewmodel() override;

    // The pieces of a comma-separated list: trimmed, empty ones dropped.
    static QStringList _paths(const QVariant& text);
    // One remap per piece, split at its first "=" (both sides trimmed).
    static QList<TopicRemap> remapsOf(const QVariant& text);

    QCoro::Task<> show(RecordingInfo recording, std::optional<qint64> rangeStart, std::optional<qint64> rangeEnd);
    QCoro::Task<> compare();
    Q_INVOKABLE void startCompare();
    void dispose() override;

    FormGroup* form() const { return _form; }
    bool hasRecording() const { return _recording.has_value(); }
    QString recordingName() const { return _recording ? _recording->footer.name : QString(); }
    bool hasRange() const { return _rangeStart || _rangeEnd; }
    const QList<RecordingInfo>& candidates() const { return _candidates; }
    QVariantList candidateList() const;
    int chosenIndex() const;
    QString chosenText() const;
    // The name of the first control, in the form's order, that shows an
    // error; empty when every control is valid. The options pane brings it
    // into view after a press that ran nothing.
    Q_INVOKABLE QString firstInvalid() const;
    bool running() const { return _running; }
    double progress() const { return _progress; }
    const std::optional<QString>& error() const { return _error; }
    QString errorText() const;
    bool hasError() const { return _error.has_value(); }
    const std::optional<CompareResult>& result() const { return _result; }
    bool hasResult() const { return _result.has_value(); }
    bool resultEqual() const { return _result && _result->isEqual(); }
    QString verdictText() const;
    QVariantList rows() const;
    // The difference dialog of the row: {title, path, offsetA, offsetB,
    // payloadA, payloadB} as texts; empty for a row without a difference.
    Q_INVOKABLE QVariantMap differenceOf(int row) const;
    // The options the form gives now (no range unless one is ticked).
    CompareOptions optionsFromForm() const;

private:
    RecordingLibrary* _library;
    FormGroup* _form;
    std::optional<RecordingInfo> _recording;
    std::optional<qint64> _rangeStart;
    std::optional<qint64> _rangeEnd;
    QList<RecordingInfo> _candidates;
    std::optional<CompareResult> _result;
    bool _running = false;
    double _progress = 0;
    std::optional<QString> _error;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QMetaObject::Connection _subscription;
};
