#pragma once

#include "app/model/documentation/observed_topic.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/recorder/storage/recording_info.h"
#include "vlm_kit/src/models/forms/form_array.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QMetaObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class DiscoveryService;
class ProjectManager;
class RecordingLibrary;

// The form of the discover dialog: where the traffic comes from (the
// project's broker, a recording or the message buffer), the topic filters,
// when a live discovery stops and the four analysis options; and the
// request that it describes.
//
// Controls: "source" and "stop" by name, "recording" (a header id),
// "filters" (rows of "filter" and "exclude"), "duration" (whole minutes),
// "maxMessages", "detectTemplates", "inferSchemas", "keepExamples",
// "ignoreSys". The stop controls take part only while the source is live.
class DiscoverViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(FormArray* filters READ filters CONSTANT)
    Q_PROPERTY(QString source READ sourceName NOTIFY changed)
    Q_PROPERTY(QString stop READ stopName NOTIFY changed)
    Q_PROPERTY(bool isLive READ isLive NOTIFY changed)
    Q_PROPERTY(QString broker READ broker NOTIFY changed)
    Q_PROPERTY(qint64 bufferedMessages READ bufferedMessages NOTIFY changed)
    Q_PROPERTY(QString bufferedMessagesText READ bufferedMessagesText NOTIFY changed)
    // One {value: header id, text: "name · dd.MM.yyyy HH:mm"} per recording.
    Q_PROPERTY(QVariantList recordingEntries READ recordingEntries NOTIFY changed)
    Q_PROPERTY(bool recordingsLoaded READ recordingsLoaded NOTIFY changed)
    Q_PROPERTY(bool noInclude READ noInclude NOTIFY changed)

public:
    static constexpr qint64 kMaxMinutes = 1440;
    static constexpr qint64 kMaxMessages = 10'000'000;

    // Each service none: the registry's (none there either: without it).
    struct Options {
        DiscoverySource source = DiscoverySource::live;
        std::optional<QString> recordingId;
        ProjectManager* projects = nullptr;
        RecordingLibrary* library = nullptr;
        DiscoveryService* discovery = nullptr;
        bool useRegistry = true;
    };

    // For the screens: `open` gives it its source and preselection.
    explicit DiscoverViewmodel(QObject* parent = nullptr);
    explicit DiscoverViewmodel(Options options, QObject* parent = nullptr);
    ~DiscoverViewmodel() override;

    // Builds the form anew for a source ("live", "recording", "buffer") and
    // the recording to preselect ("" for none), from the registry.
    Q_INVOKABLE void open(const QString& source, const QString& recordingId);

    FormGroup* form() const { return _form; }
    FormArray* filters() const { return _filters; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const;
    Q_INVOKABLE AbstractControl* rowControl(int row, const QString& name) const;

    DiscoverySource source() const;
    QString sourceName() const { return kDiscoverySourceNames.name(source()); }
    Q_INVOKABLE void setSourceName(const QString& name);
    DiscoveryStop stop() const;
    QString stopName() const { return kDiscoveryStopNames.name(stop()); }
    bool isLive() const { return source() == DiscoverySource::live; }
    QString broker() const;
    qint64 bufferedMessages() const;
    QString bufferedMessagesText() const;
    const std::vector<RecordingInfo>& recordings() const { return _recordings; }
    QVariantList recordingEntries() const;
    bool recordingsLoaded() const { return _recordingsLoaded; }
    bool noInclude() const { return _filters->hasError(QStringLiteral("noinclude")); }

    Q_INVOKABLE void addFilter();
    Q_INVOKABLE void removeFilter(int index);

    // The request, or none (every error then shows) when the form is not valid.
    std::optional<DiscoverRequest> save();
    // For the screen: whether `save` gave a request; `lastRequest` holds it.
    Q_INVOKABLE bool submit();
    const std::optional<DiscoverRequest>& lastRequest() const { return _lastRequest; }
    // The request that `submit` gave as the dialog's result; nothing before.
    Q_INVOKABLE QVariant requestValue() const {
        return _lastRequest ? QVariant::fromValue(*_lastRequest) : QVariant();
    }

    // Ends the subscriptions; a listing that completes later reaches nobody.
    void dispose() override;

    // Whole minutes of a saved duration, rounded up.
    static qint64 minutesOf(qint64 seconds) { return seconds <= 0 ? 0 : (seconds + 59) / 60; }

private:
    void _build();
    FormGroup* _filterRow(const QString& filter, bool exclude);
    void _updateStopControls();
    void _loadRecordings();
    void _subscribe();
    void _unsubscribe();

    Options _options;
    DiscoverySettings _saved;
    FormGroup* _form = nullptr;
    FormArray* _filters = nullptr;
    std::vector<RecordingInfo> _recordings;
    bool _recordingsLoaded = false;
    std::array<QMetaObject::Connection, 2> _subscriptions;
    // Tells a listing still under way that the form it was for is gone.
    std::shared_ptr<int> _generation = std::make_shared<int>(0);
    std::optional<DiscoverRequest> _lastRequest;
};
