#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class SimulatorViewmodel;

Q_MOC_INCLUDE("app/simulator/widgets/simulator_viewmodel.h")

// The simulator tab's command bar: which of start all, stop all, the add
// buttons and clear retained are enabled, the tooltip of start all, and the
// rate indicator (warning above 100 messages per second, greyed without a
// project), read from the tab's view model on each of its notifications;
// and the commands that need no dialog.
class SimulatorCommandState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SimulatorViewmodel* viewmodel READ viewmodel WRITE setViewmodel NOTIFY viewmodelChanged)
    Q_PROPERTY(bool startAllEnabled READ startAllEnabled NOTIFY changed)
    // Translation keys.
    Q_PROPERTY(QString startAllTooltip READ startAllTooltip NOTIFY changed)
    Q_PROPERTY(bool stopAllEnabled READ stopAllEnabled NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    Q_PROPERTY(bool clearRetainedEnabled READ clearRetainedEnabled NOTIFY changed)
    Q_PROPERTY(bool rateHigh READ rateHigh NOTIFY changed)
    Q_PROPERTY(bool rateGreyed READ rateGreyed NOTIFY changed)
    // Translated.
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)

public:
    // What the bar is shown for.
    struct Inputs {
        bool projectOpen = false;
        bool connected = false;
        bool hasStoppedWork = false;
        bool anyRunning = false;
        bool hasRetainedTopics = false;
        double runningRate = 0;
        int runningCount = 0;
        int topicCount = 0;
    };
    // What the bar shows: enabling, translation keys and their arguments.
    struct Bar {
        bool startAllEnabled = false;
        QString startAllTooltip;
        bool stopAllEnabled = false;
        // Add device and add topic.
        bool addEnabled = false;
        bool clearRetainedEnabled = false;
        // The warning sign and the warning caption (else a speedometer and
        // the running caption).
        bool rateHigh = false;
        // The rate icon in the disabled colour.
        bool rateGreyed = false;
        QString captionKey;
        QStringList captionArgs;

        bool operator==(const Bar&) const = default;
    };

    explicit SimulatorCommandState(QObject* parent = nullptr);
    explicit SimulatorCommandState(SimulatorViewmodel* viewmodel, QObject* parent = nullptr);

    static Bar describe(const Inputs& inputs);
    static Inputs inputsOf(const SimulatorViewmodel& viewmodel);

    SimulatorViewmodel* viewmodel() const { return _viewmodel; }
    void setViewmodel(SimulatorViewmodel* viewmodel);

    Bar bar() const;
    bool startAllEnabled() const { return bar().startAllEnabled; }
    QString startAllTooltip() const { return bar().startAllTooltip; }
    bool stopAllEnabled() const { return bar().stopAllEnabled; }
    bool addEnabled() const { return bar().addEnabled; }
    bool clearRetainedEnabled() const { return bar().clearRetainedEnabled; }
    bool rateHigh() const { return bar().rateHigh; }
    bool rateGreyed() const { return bar().rateGreyed; }
    QString rateText() const;
    QString caption() const;

    Q_INVOKABLE void startAll();
    Q_INVOKABLE void stopAll();

Q_SIGNALS:
    void viewmodelChanged();
    void changed();

private:
    QPointer<SimulatorViewmodel> _viewmodel;
    QMetaObject::Connection _changed;
};
