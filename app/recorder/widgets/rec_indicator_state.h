#pragma once

#include "app/recorder/engine/recorder_state.h"
#include "app/recorder/widgets/notice_gate.h"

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
    // The short form for an application bar without room for the whole text:
    // the state and its first figure (the elapsed time, the flight span, …).
    Q_PROPERTY(QString briefText READ briefText NOTIFY changed)
    Q_PROPERTY(QString briefStyledText READ briefStyledText NOTIFY changed)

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
        QString text;   // translated; empty when nothing is shown
        QString brief{};  // the short form, translated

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
    QString styledText() const { return styled(_shown.text); }
    QString briefText() const { return _shown.brief; }
    QString briefStyledText() const { return styled(_shown.brief); }

    // Shows these figures until the recorder next reports: for previews of
    // the indicator's looks.
    void showFigures(const Figures& figures);

    // Stops following the recorder.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    static QString styled(const QString& text);
    void _onChanged();
    void _refresh();

    QPointer<RecorderService> _recorder;
    QMetaObject::Connection _changedConnection;
    QMetaObject::Connection _statsConnection;
    Shown _shown;
    // The pill follows the recorder at most three times a second.
    NoticeGate _gate{std::chrono::milliseconds(340), [this] { _refresh(); }};
};
