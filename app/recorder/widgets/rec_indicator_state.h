#pragma once

#include "app/recorder/engine/recorder_state.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

class RecorderService;

// What the recording indicator of the application bar shows: nothing while
// no recording runs, otherwise a pill with the recorder's state and figures.
// It follows every state change and statistics update of the recorder.
class RecIndicatorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "none", "outlined", "filled" (recording) or "lost" (filled in the body
    // text colour: the connection was lost while recording).
    Q_PROPERTY(QString look READ lookName NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // The text as styled text whose digits are written in a monospaced font,
    // so that changing figures keep their width.
    Q_PROPERTY(QString styledText READ styledText NOTIFY changed)

public:
    enum class Look { none, outlined, filled, lost };

    // The recorder's figures that the indicator shows.
    struct Figures {
        RecorderState state = RecorderState::idle;
        RecorderState stateBeforeLoss = RecorderState::recording;
        bool flightRecorder = false;
        bool flightSavePending = false;
        qint64 storedMessages = 0;
        qint64 storedBytes = 0;
        std::chrono::microseconds elapsed{0};
        std::chrono::microseconds flightSpan{0};
        qint64 windowSeconds = 600;
        int reconnectAttempt = 0;
    };
    struct Shown {
        Look look = Look::none;
        QString text;  // translated; empty when nothing is shown

        bool operator==(const Shown&) const = default;
    };

    // Takes the recorder service from the service registry; without one it
    // shows nothing.
    explicit RecIndicatorState(QObject* parent = nullptr);
    explicit RecIndicatorState(RecorderService* recorder, QObject* parent = nullptr);
    ~RecIndicatorState() override;

    static Figures figuresOf(const RecorderService& recorder);
    static Shown describe(const Figures& figures);

    bool shown() const { return _shown.look != Look::none; }
    Look look() const { return _shown.look; }
    QString lookName() const;
    QString text() const { return _shown.text; }
    QString styledText() const;

    // Stops following the recorder.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void _onChanged();

    QPointer<RecorderService> _recorder;
    QMetaObject::Connection _changedConnection;
    QMetaObject::Connection _statsConnection;
    Shown _shown;
};
