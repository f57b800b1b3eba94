#pragma once

#include "app/model/recording/playback_options.h"
#include "app/recorder/storage/recording_info.h"
#include "app/simulator/engine/simulation_issue.h"
#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulation.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QList>
#include <QMetaObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

class PlaybackOptionsViewmodel;
class RecordingLibrary;

// The recorded-device dialog's form: which recording of the library the
// device replays, its name, instances and instance start, the topics it
// plays and its playback options. The library is listed once, behind the
// loading state; a listing that fails ends that state with its error, and
// one that ends after `dispose` is dropped.
class RecordedDeviceViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recorded-device dialog")
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool libraryEmpty READ libraryEmpty NOTIFY changed)
    // {value: header id, text: "name · date · duration"} per listed recording.
    Q_PROPERTY(QVariantList recordingItems READ recordingItems NOTIFY recordingsListed)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY changed)
    // Changes only with the chosen recording, so the list keeps its rows on other edits.
    Q_PROPERTY(QStringList topics READ topics NOTIFY topicsChanged)
    Q_PROPERTY(int playedRevision READ playedRevision NOTIFY changed)
    Q_PROPERTY(bool hasPlayedTopics READ hasPlayedTopics NOTIFY changed)
    Q_PROPERTY(QVariantList issueRows READ issueRows NOTIFY changed)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)
    Q_PROPERTY(bool loop READ loop NOTIFY changed)
    // "from → to" per remap, in order.
    Q_PROPERTY(QStringList remapTexts READ remapTexts NOTIFY changed)

public:
    static constexpr double kPlaybackBudget = 1000;

    RecordedDeviceViewmodel(std::optional<SimulatedDevice> device, Simulation simulation, RecordingLibrary& library,
                            QObject* parent = nullptr);

    FormGroup* form() const { return _form; }
    Q_INVOKABLE AbstractControl* control(const QString& name) const { return _form->control(name); }
    bool editing() const { return _device.has_value(); }
    bool loading() const { return _loading; }
    QString loadError() const { return _loadError; }
    bool libraryEmpty() const { return !_loading && _loadError.isEmpty() && _recordings.isEmpty(); }
    const QList<RecordingInfo>& recordings() const { return _recordings; }
    QVariantList recordingItems() const;

    // The listed recording whose header id is the "recording" value.
    const RecordingInfo* recording() const;
    bool hasRecording() const { return recording() != nullptr; }
    // The chosen recording's topics, sorted.
    QStringList topics() const { return _topics; }
    Q_INVOKABLE bool isTopicPlayed(const QString& topic) const { return _playback.plays(topic); }
    int playedRevision() const { return _playedRevision; }
    bool hasPlayedTopics() const;
    std::vector<SimulationIssue> issues() const;
    QVariantList issueRows() const;
    const PlaybackOptions& playback() const { return _playback; }
    QString speedText() const;
    bool loop() const { return _playback.loop; }
    QStringList remapTexts() const;

    Q_INVOKABLE void setTopicPlayed(const QString& topic, bool played);
    // New options from the playback dialog; the topic choice made here stays.
    void setPlayback(PlaybackOptions options);
    // The same from the playback dialog's JSON text; false when it does not read.
    Q_INVOKABLE bool setPlaybackJson(const QString& json);
    // The playback options dialog's view model over the chosen recording and
    // the options: a budget of 1,000 messages per second, no "Max" speed.
    // None without a recording; the dialog disposes it, this view model owns it.
    Q_INVOKABLE PlaybackOptionsViewmodel* playbackOptionsViewmodel();

    SimulatedDevice edited() const;
    std::optional<SimulatedDevice> save();
    Q_INVOKABLE QString saveJson();
    void dispose() override;

    // The base name, else "base 2", "base 3", …: the first not taken by
    // another device of the simulation.
    QString uniqueName(const QString& base) const;

Q_SIGNALS:
    void recordingsListed();
    void topicsChanged();

private:
    void _finishLoad(QList<RecordingInfo> recordings);
    void _failLoad(const QString& error);
    void _onRecordingChanged();
    void _suggestName();
    void _updateTopics();
    std::optional<QString> _exceptId() const { return _device ? std::optional<QString>(_device->id) : std::nullopt; }

    std::optional<SimulatedDevice> _device;
    Simulation _simulation;
    RecordingLibrary& _library;
    QList<RecordingInfo> _recordings;
    QStringList _topics;
    bool _loading = true;
    bool _disposed = false;
    QString _loadError;
    PlaybackOptions _playback;
    int _playedRevision = 0;
    FormGroup* _form = nullptr;
    QMetaObject::Connection _subscription;
    QMetaObject::Connection _recordingSubscription;
};
