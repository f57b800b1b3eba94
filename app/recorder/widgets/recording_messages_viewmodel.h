#pragma once

#include "app/recorder/engine/recording_message_source.h"
#include "app/recorder/storage/recording_info.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class RecordingLibrary;

// Which range of a recording the messages tab holds: loads it into its own
// message source (which the tab's topic viewer shows) only when the key of
// the wanted range changed, and lets only the newest load change anything.
// A load that a newer one overtook stops at its next cancel check.
class RecordingMessagesViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording tabs")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool isCut READ isCut NOTIFY changed)
    Q_PROPERTY(int loadedCount READ loadedCountValue NOTIFY changed)
    // The status line's text and whether it reads as an error.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)
    // The filter chips: [{filter, color, hidden}] of the include filters.
    Q_PROPERTY(QVariantList filterChips READ filterChips NOTIFY changed)

public:
    explicit RecordingMessagesViewmodel(RecordingLibrary* library = nullptr, QObject* parent = nullptr);
    ~RecordingMessagesViewmodel() override;

    // "<id>|<file>|<start>|<end>", an absent bound as "null".
    static QString keyOf(const RecordingInfo& recording, std::optional<qint64> start, std::optional<qint64> end);

    // Loads the range unless it is loaded or being loaded already.
    QCoro::Task<> show(RecordingInfo recording, std::optional<qint64> start, std::optional<qint64> end);
    Q_INVOKABLE void toggleFilter(const QString& filter);
    void dispose() override;

    RecordingMessageSource& source() { return *_source; }
    Q_INVOKABLE QObject* sourceObject() { return _source.get(); }
    const std::optional<QString>& loadedKey() const { return _loadedKey; }
    const std::optional<QString>& loadingKey() const { return _loadingKey; }
    bool loading() const { return _loadingKey.has_value(); }
    bool failed() const { return _failed; }
    qint64 loadedCount() const { return qint64(_source->messages().size()); }
    int loadedCountValue() const { return int(loadedCount()); }
    // The source keeps fewer messages than its range holds (its message or
    // payload bound was reached).
    bool isCut() const { return loadedCount() < _source->total(); }
    QString statusText() const;
    bool statusIsError() const { return !loading() && (_failed || isCut()); }
    QVariantList filterChips() const;

private:
    RecordingLibrary* _library;
    std::unique_ptr<RecordingMessageSource> _source;
    std::optional<QString> _loadedKey;
    std::optional<QString> _loadingKey;
    bool _failed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
