#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>

class RecorderViewmodel;

// The recorder tab's command bar: which of its controls are enabled and the
// translation keys of their tooltips, read from the recorder view model on
// each of its notifications, and the commands that need no dialog. The
// record, play and options commands open dialogs (the page's).
class RecorderCommandState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recorder page")
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY changed)
    Q_PROPERTY(QString recordTooltip READ recordTooltip NOTIFY changed)
    Q_PROPERTY(bool stopRecordingEnabled READ recorderActive NOTIFY changed)
    Q_PROPERTY(bool bookmarkEnabled READ recorderActive NOTIFY changed)
    Q_PROPERTY(bool saveFlightEnabled READ saveFlightEnabled NOTIFY changed)
    Q_PROPERTY(QString saveFlightLabel READ saveFlightLabel NOTIFY changed)
    Q_PROPERTY(QString saveFlightTooltip READ saveFlightTooltip NOTIFY changed)
    Q_PROPERTY(bool playEnabled READ playEnabled NOTIFY changed)
    Q_PROPERTY(QString playTooltip READ playTooltip NOTIFY changed)
    Q_PROPERTY(bool pauseEnabled READ pauseEnabled NOTIFY changed)
    Q_PROPERTY(bool stopPlaybackEnabled READ stopPlaybackEnabled NOTIFY changed)
    Q_PROPERTY(bool stepEnabled READ playEnabled NOTIFY changed)
    Q_PROPERTY(bool speedEnabled READ speedEnabled NOTIFY changed)
    Q_PROPERTY(QStringList speedLabels READ speedLabels CONSTANT)
    // The place of the options' speed among the speeds; -1 when it is none of them.
    Q_PROPERTY(int speedIndex READ speedIndex NOTIFY changed)
    Q_PROPERTY(bool loop READ loop NOTIFY changed)
    // The button that adds the selected recording to the simulation shows
    // only once the simulator takes recordings.
    Q_PROPERTY(bool addToSimulationShown READ addToSimulationShown NOTIFY changed)
    Q_PROPERTY(bool addToSimulationEnabled READ addToSimulationEnabled NOTIFY changed)
    Q_PROPERTY(QString addToSimulationTooltip READ addToSimulationTooltip NOTIFY changed)
    Q_PROPERTY(bool menuEnabled READ menuEnabled NOTIFY changed)
    // The playback of the selected recording would be recorded again by the
    // running recording: play asks first.
    Q_PROPERTY(bool playbackWouldBeRecorded READ playbackWouldBeRecorded NOTIFY changed)

public:
    // The speeds of the speed choice, "Max" (0) last.
    static constexpr std::array<double, 9> kSpeeds{0.1, 0.25, 0.5, 1, 2, 5, 10, 100, 0};

    explicit RecorderCommandState(RecorderViewmodel& viewModel, QObject* parent = nullptr);

    bool recordEnabled() const;
    QString recordTooltip() const;
    bool recorderActive() const;
    bool saveFlightEnabled() const;
    QString saveFlightLabel() const;
    QString saveFlightTooltip() const;
    bool playEnabled() const;
    QString playTooltip() const;
    bool pauseEnabled() const;
    bool stopPlaybackEnabled() const;
    bool speedEnabled() const;
    static QStringList speedLabels();
    int speedIndex() const;
    bool loop() const;
    bool addToSimulationShown() const;
    bool addToSimulationEnabled() const;
    QString addToSimulationTooltip() const;
    bool menuEnabled() const;
    bool playbackWouldBeRecorded() const;

    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void addBookmark();
    Q_INVOKABLE void saveFlight();
    // Plays (or resumes) the selected recording; a failure other than a
    // refused rate shows as an error.
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void stopPlayback();
    Q_INVOKABLE void step();
    Q_INVOKABLE void chooseSpeed(int index);
    Q_INVOKABLE void toggleLoop();
    // Starts a recording with the configuration the record dialog gave (its JSON text).
    Q_INVOKABLE void startRecording(const QString& configJson);

Q_SIGNALS:
    void changed();

private:
    RecorderViewmodel* _viewModel;
};
