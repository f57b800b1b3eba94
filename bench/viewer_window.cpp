// The main window under load, for bench/viewer_window.py: starts Ombrix's
// window as the program does (the same start-up, services and screens, the
// default diagnostics), opens a project on the given broker with one
// subscription "#", connects, shows the topic viewer in the given view and
// counts the messages that reach the message viewer.
//   viewer_window <host> <port> <count> <tree|grouped|sequential|sparkplug|birth|fleet|switch|clicks|edit> [edge nodes | robots | topics]
// "birth" is the grouped view that goes on measuring for 3 s after the last
// message: long enough for the throttled refresh to show a large message's
// chip (a Sparkplug birth of a million metrics) and its summary.
// The Sparkplug view is shown as a user gets to it: the window starts in the
// default view; once the births of the given number of edge nodes are in, it
// presses the Sparkplug view's button and taps the last edge node in the
// tree, and when the node's metric table is drawn it prints
// "sparkplug view shown …"; the measuring starts with the next message.
// The fleet view likewise: once the given number of robots have sent a
// state, it presses the fleet view's button, and when the robot table holds
// every robot and the window has drawn it, prints "fleet view shown …" (the
// first build of the table) with its resident memory then; the measuring
// starts with the next message, and at the end it prints the table's rows,
// the robots of the fleet, the table's updates and how many of them reset
// the model (none may) and the resident memory again.
// "switch" times the switches between the views with many topics: once the
// given number of topics are in (the fill), it presses the view buttons as a
// user does, grouped -> tree -> sequential -> tree, and prints for each
// "switch quiet <from> -> <to>: …" with the time from the button to the
// first frame that shows the new view's rows and the loop's longest gap from
// the button until half a second after that frame (at least one second);
// then "switches without traffic done", and once the load's messages come,
// the same while they flow (tree -> grouped -> tree -> sequential -> tree,
// "switch traffic …"). The load must still flow when the last switch is
// measured, else the run fails.
// "clicks" is the switch case with a user's other clicks: after the fill it
// opens the publish dialog and cancels it, and goes to the simulator,
// recorder and documentation tabs and back to the topic viewer, printing for
// each "switch quiet <from> -> <to>: …" as above (the publish dialog is
// "publish", shown once its topic field is drawn; "closed" once it is gone);
// then "switches without traffic done", and the same twice while the load's
// messages flow ("switch traffic …").
// "edit" opens the edit-and-publish dialog on the last message (the script
// sends a large one last): it selects it, waits for the detail view's edit
// button, presses it and prints "edit dialog shown: …" with the time from the
// button to the first frame that shows the dialog with the whole payload (in
// its field, or in pieces when longer than the field takes), and the loop's
// longest gap meanwhile. It fails when what the dialog shows is not the
// message's payload.
// While messages arrive it measures:
//   * the event loop: the longest gap between the ticks of a 10 ms timer
//     (anything that holds the loop shows as a longer gap);
//   * the topic viewer's refreshes: each notification of the view model
//     (throttled message traffic, statistics ticks), from the start to the
//     end of its emission, so with everything that it sets off at once (the
//     models' updates and the bindings of the screens); timed through Qt's
//     signal spy hooks, the ones its test library uses;
//   * the window's frames: each update request of the window (polish, sync
//     and, with the basic render loop, the drawing);
//   * its own CPU seconds (the whole process, all threads) from the first
//     measured message to the last;
//   * its resident memory: VmRSS when the first message arrives (idle, after
//     the start-up and before the load), VmRSS at the end (the buffer full
//     after the load) and the peak VmHWM.
// It ends when it has received `count` messages, or when none came for 5 s
// (60 s in the birth view),
// and prints "received <n> messages" and its figures. It exits with 0 only
// when it got them all and the buffer's count (held plus dropped) matches.
// The project's password store is the tests' in-memory one, and the script
// points the preferences at a folder of its own.

#include "app/main.h"
#include "app/messages/message_node.h"
#include "app/message_viewer/message_viewer.h"
#include "app/main_window/main_page_controller.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/protocol/widgets/sparkplug_viewer_presenter.h"
#include "app/protocol/widgets/fleet_viewer_presenter.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/project/project_secrets.h"
#include "fake_secret_store.h"
#include "process_usage.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJSValue>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// Qt Core's hooks around every signal emission (exported, declared in its
// private headers).
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signalOrMethodIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

namespace {

// One event that held the loop long: what received it, and when.
struct SlowEvent {
    double ms = 0;
    QByteArray receiver;  // class, and object name when it has one
    int type = 0;
    Clock::time_point at;
};

// Times the window's frames, the view model's notifications and the events
// that hold the loop longest (the outermost ones only).
class ProbeApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!measuring) return QApplication::notify(receiver, event);
        const bool frame = window && receiver == window && event->type() == QEvent::UpdateRequest;
        const bool outermost = eventDepth++ == 0;
        // The event may delete its receiver (a deferred delete, a closing view).
        const char* className = receiver->metaObject()->className();
        const QPointer<QObject> alive(outermost ? receiver : nullptr);
        const int type = int(event->type());
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        --eventDepth;
        const double ms = msSince(start);
        if (frame) frames.push_back(ms);
        if (outermost && ms > 20) {
            QByteArray name = className;
            if (alive && !alive->objectName().isEmpty()) name += " " + alive->objectName().toUtf8();
            slowEvents.push_back({ms, name, type, start});
        }
        return handled;
    }

    void watchNotifications(QObject* notifier) {
        viewModel = notifier;
        // The hooks count signals only, not methods.
        const QMetaMethod changed = QMetaMethod::fromSignal(&VlmChangeNotifier::changed);
        changedIndex = 0;
        for (int i = 0; i < changed.methodIndex(); ++i)
            if (notifier->metaObject()->method(i).methodType() == QMetaMethod::Signal) ++changedIndex;
        static QSignalSpyCallbackSet hooks{&signalBegins, nullptr, &signalEnds, nullptr};
        qt_register_signal_spy_callbacks(&hooks);
        s_probe = this;
    }
    void stopWatching() {
        static QSignalSpyCallbackSet none{nullptr, nullptr, nullptr, nullptr};
        qt_register_signal_spy_callbacks(&none);
        s_probe = nullptr;
    }

    bool measuring = false;
    QObject* viewModel = nullptr;
    int changedIndex = -1;
    QObject* window = nullptr;
    std::vector<double> refreshes;
    std::vector<double> frames;
    std::vector<SlowEvent> slowEvents;  // over 20 ms

private:
    int eventDepth = 0;
    static inline ProbeApplication* s_probe = nullptr;
    static void signalBegins(QObject* caller, int index, void**) {
        ProbeApplication* p = s_probe;
        if (p && caller == p->viewModel && index == p->changedIndex && p->depth++ == 0) p->notifyStart = Clock::now();
    }
    static void signalEnds(QObject* caller, int index) {
        ProbeApplication* p = s_probe;
        if (!p || caller != p->viewModel || index != p->changedIndex || --p->depth != 0) return;
        if (p->measuring) p->refreshes.push_back(msSince(p->notifyStart));
    }

    int depth = 0;
    Clock::time_point notifyStart;
};

struct Summary {
    double mean = 0, p95 = 0, max = 0;
};

Summary summarise(std::vector<double> values) {
    Summary s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    for (double v : values) s.mean += v;
    s.mean /= double(values.size());
    s.p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
    s.max = values.back();
    return s;
}

qsizetype topicsIn(const MessageNode& node) {
    qsizetype n = node.count() > 0 ? 1 : 0;
    for (const auto& child : node.children()) n += topicsIn(*child);
    return n;
}

void failed(const char* what, const char* why) {
    std::printf("failed: %s: %s\n", what, why);
    std::fflush(stdout);
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
}

// The first item under `root` (itself included) named `name`.
QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemNamed(child, name)) return found;
    return nullptr;
}

// The presenter of the Sparkplug view that is shown, if any.
SparkplugViewerPresenter* presenterUnder(QQuickItem* root) {
    if (!root) return nullptr;
    if (root->isVisible())
        for (QObject* child : root->children())
            if (auto* presenter = qobject_cast<SparkplugViewerPresenter*>(child)) return presenter;
    for (QQuickItem* child : root->childItems())
        if (auto* presenter = presenterUnder(child)) return presenter;
    return nullptr;
}

// The presenter of the fleet view that is shown, if any.
FleetViewerPresenter* fleetPresenterUnder(QQuickItem* root) {
    if (!root) return nullptr;
    if (root->isVisible())
        for (QObject* child : root->children())
            if (auto* presenter = qobject_cast<FleetViewerPresenter*>(child)) return presenter;
    for (QQuickItem* child : root->childItems())
        if (auto* presenter = fleetPresenterUnder(child)) return presenter;
    return nullptr;
}

const char* viewName(MessageViewerViewmodel::TopicViewMode mode) {
    switch (mode) {
    case MessageViewerViewmodel::TopicViewMode::Grouped: return "grouped";
    case MessageViewerViewmodel::TopicViewMode::Tree: return "tree";
    case MessageViewerViewmodel::TopicViewMode::Sequential: return "sequential";
    case MessageViewerViewmodel::TopicViewMode::Fleet: return "fleet";
    case MessageViewerViewmodel::TopicViewMode::Sparkplug: return "sparkplug";
    }
    return "?";
}

// Whether any item under `root` that is visible has a name beginning `prefix`.
bool visibleNamed(QQuickItem* root, const QString& prefix) {
    if (!root || !root->isVisible()) return false;
    if (root->objectName().startsWith(prefix) && root->width() > 0 && root->height() > 0) return true;
    for (QQuickItem* child : root->childItems())
        if (visibleNamed(child, prefix)) return true;
    return false;
}

MessageViewerViewmodel::TopicViewMode viewModeOf(const char* name) {
    if (std::strcmp(name, "switch") == 0 || std::strcmp(name, "edit") == 0 || std::strcmp(name, "clicks") == 0) {
        return MessageViewerViewmodel::TopicViewMode::Grouped;
    }
    if (std::strcmp(name, "fleet") == 0) return MessageViewerViewmodel::TopicViewMode::Fleet;
    if (std::strcmp(name, "grouped") == 0 || std::strcmp(name, "birth") == 0) {
        return MessageViewerViewmodel::TopicViewMode::Grouped;
    }
    if (std::strcmp(name, "sequential") == 0) return MessageViewerViewmodel::TopicViewMode::Sequential;
    if (std::strcmp(name, "sparkplug") == 0) return MessageViewerViewmodel::TopicViewMode::Sparkplug;
    return MessageViewerViewmodel::TopicViewMode::Tree;
}

// The run: its state, what it measures and how it starts.
struct Bench {
    ProbeApplication& app;
    qint64 wanted = 0;
    MessageViewerViewmodel::TopicViewMode viewMode = MessageViewerViewmodel::TopicViewMode::Tree;
    MqttSettings settings;

    QQuickWindow* window = nullptr;
    MessageViewer* viewer = nullptr;
    ProjectManager* projects = nullptr;
    MessageViewerViewmodel* viewModel = nullptr;
    qint64 received = 0;
    qint64 receivedBefore = 0;  // the messages before the measuring
    bool finished = false;
    Clock::time_point firstMessage;
    Clock::time_point lastTick;
    double longestGap = 0;
    double longestGapAt = 0;  // seconds after the first message
    qint64 gapsOver50 = 0;
    double cpuAtStart = 0;       // CPU seconds when the measuring began
    long long idleRssKb = -1;    // VmRSS when the first message arrived
    QTimer ticks;
    QTimer idle;
    QElapsedTimer sinceLast;

    // The Sparkplug view: the edge nodes whose births it waits for, and the
    // steps towards the shown view (polled, as a user looks and clicks).
    int edgeNodes = 0;
    QTimer preparing;
    QElapsedTimer sincePreparing;
    bool switched = false;
    bool shown = false;
    QString chosenKey;
    QPointer<SparkplugViewerPresenter> presenter;
    double switchGap = 0;  // the longest gap from the button press to the shown table
    QElapsedTimer sinceSwitch;

    int lingerMs = 0;  // the measuring goes on this long after the last message
    int idleLimitMs = 5000;  // and ends when no message came for this long

    // The fleet view: the robots whose first states it waits for, the table's
    // updates and resets while measuring, and the memory at the first build.
    int robots = 0;
    QPointer<FleetViewerPresenter> fleetPresenter;
    qint64 tableUpdates = 0;
    qint64 tableResets = 0;
    qint64 rowsChanged = 0;
    long long shownRssKb = -1;
    long long fullRssKb = -1;  // when the buffer first dropped a message (at its cap)

    // The switch and edit cases.
    enum class Extra { none, switches, edit, clicks };
    Extra extra = Extra::none;
    int fillTopics = 0;  // switch: the topics of the fill
    struct Switch {
        MessageViewerViewmodel::TopicViewMode from{}, to{};
        bool traffic = false;
        Clock::time_point pressed;
        double gap = 0;             // the longest gap from the button on
        qint64 receivedAtPress = 0;
        // The clicks case: what was left and what was asked for, and whether
        // a frame shows it.
        QString fromName, toName;
        std::function<bool()> shows;
        double handlerMs = 0;  // what the press itself took, up to its return
    };
    // The clicks case: each step's name and what it does.
    struct Click {
        QString name;
        std::function<bool()> act;  // false when what it presses is missing
        std::function<bool()> shows;
    };
    std::vector<Click> clickPlan;
    QString clickedLast = QStringLiteral("viewer");
    MainPageController* controller = nullptr;
    std::vector<MessageViewerViewmodel::TopicViewMode> plan;
    std::optional<Switch> current;
    bool quietDone = false;
    bool switchesDone = false;
    bool extraFailed = false;
    QElapsedTimer settling;
    // Written at the end of a frame that showed what is awaited (on the
    // render thread, if the window has one); read by the poll.
    std::atomic<bool> awaitedInSync{false};
    std::atomic<long long> shownAtNs{-1};  // from the press to that frame's swap
    std::atomic<long long> pressedNs{0};
    // The edit case: the message, the button pressed, the field's length.
    ReceivedMqttMessagePtr editMessage;
    int editLength = 0;
    bool editPressed = false;
    double editGap = 0;
    Clock::time_point editPressedAt;

    bool sparkplugView() const { return viewMode == MessageViewerViewmodel::TopicViewMode::Sparkplug; }
    bool fleetView() const { return viewMode == MessageViewerViewmodel::TopicViewMode::Fleet; }
    bool preparedView() const {
        return sparkplugView() || fleetView() || extra == Extra::switches || extra == Extra::clicks;
    }

    static long long nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }

    // Whether the window shows the view of `mode` with its rows (the tree,
    // the sequential list) or its groups' chips.
    bool viewShows(MessageViewerViewmodel::TopicViewMode mode) const {
        QQuickItem* body = itemNamed(window->contentItem(), QStringLiteral("topicViewBody"));
        QQuickItem* view = body ? body->property("item").value<QQuickItem*>() : nullptr;
        if (!view || viewModel->topicViewMode() != mode) return false;
        switch (mode) {
        case MessageViewerViewmodel::TopicViewMode::Tree: return visibleNamed(view, QStringLiteral("topicRow:"));
        case MessageViewerViewmodel::TopicViewMode::Sequential: return visibleNamed(view, QStringLiteral("messageChip"));
        default: return visibleNamed(view, QStringLiteral("chipFlow"));
        }
    }

    // Whether the edit-and-publish dialog is shown with the whole payload: in
    // its field, or, longer than the field takes, in its pieces.
    bool dialogShows() const {
        auto shown = [](QQuickItem* item) {
            if (!item || item->width() <= 0) return false;
            for (QQuickItem* up = item; up; up = up->parentItem())
                if (!up->isVisible() || up->opacity() <= 0) return false;
            return true;
        };
        QQuickItem* field = itemNamed(window->contentItem(), QStringLiteral("publishPayloadField"));
        if (shown(field) && field->property("length").toInt() == editLength) return true;
        QQuickItem* pieces = itemNamed(window->contentItem(), QStringLiteral("publishPayloadPieces"));
        return shown(pieces) && pieces->property("count").toInt() > 0 &&
               pieces->property("shownText").toString().size() == editLength;
    }

    // The payload as the dialog shows it.
    QString dialogPayload() const {
        QQuickItem* field = itemNamed(window->contentItem(), QStringLiteral("publishPayloadField"));
        QQuickItem* pieces = itemNamed(window->contentItem(), QStringLiteral("publishPayloadPieces"));
        if (pieces && pieces->isVisible()) {
            const QVariant model = pieces->property("model");
            const QStringList list = model.canConvert<QStringList>() ? model.toStringList()
                                                                      : model.value<QJSValue>().toVariant().toStringList();
            return list.join(QString());
        }
        return field ? field->property("text").toString() : QString();
    }

    // Frames: what a frame showed is looked at while the scene is synchronised
    // (the GUI thread waits then), the time taken when it is swapped.
    void watchFrames() {
        QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window,
            [this] {
                if (shownAtNs.load() >= 0 || pressedNs.load() == 0) return;
                awaitedInSync = extra == Extra::edit ? dialogShows()
                                : current && current->shows ? current->shows()
                                                            : current && viewShows(current->to);
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                if (awaitedInSync.exchange(false) && shownAtNs.load() < 0) shownAtNs = nowNs() - pressedNs.load();
            },
            Qt::DirectConnection);
    }

    void press(MessageViewerViewmodel::TopicViewMode to) {
        QQuickItem* button = itemNamed(window->contentItem(), QStringLiteral("modeButton%1").arg(int(to)));
        if (!button) {
            preparing.stop();
            extraFailed = true;
            failed("cannot switch views", "no view button");
            return;
        }
        Switch s;
        s.from = viewModel->topicViewMode();
        s.to = to;
        s.fromName = QString::fromLatin1(viewName(s.from));
        s.toName = QString::fromLatin1(viewName(to));
        s.traffic = quietDone;
        s.receivedAtPress = received;
        shownAtNs = -1;
        awaitedInSync = false;
        s.pressed = Clock::now();
        current = s;
        pressedNs = nowNs();
        QMetaObject::invokeMethod(button, "clicked");
        window->update();
    }

    // One step per poll of a round of timed presses, the view switches or
    // the user's clicks: wait for the fill (under traffic, for the measuring),
    // let the window settle and press the plan's next (`pressNext`: false
    // when the plan is done or the run failed); once what was pressed shows,
    // print how long it took. After the quiet round, `planUnderTraffic` sets
    // the plan again for the round under traffic. `what` names one press in
    // the messages ("switch", "click"); `timedHandler` adds what the press
    // itself took.
    void stepPresses(const std::function<bool()>& pressNext, const std::function<void()>& planUnderTraffic,
                     const char* what, const char* neverShown, bool timedHandler) {
        if (!current) {
            if (!quietDone) {
                if (received < fillTopics) return;
            } else if (!app.measuring) {
                return;
            }
            if (!settling.isValid()) settling.start();
            if (settling.elapsed() < (quietDone ? 1000 : 1500)) return;
            if (pressNext() || extraFailed) return;
            settling.invalidate();
            if (!quietDone) {
                quietDone = true;
                shown = true;  // the measuring begins with the load's first message
                planUnderTraffic();
                std::printf("switches without traffic done\n");
                std::fflush(stdout);
            } else {
                switchesDone = true;
                preparing.stop();
                if (received >= wanted) finish();
            }
            return;
        }
        const long long shownNs = shownAtNs.load();
        const double sincePress = msSince(current->pressed);
        if (shownNs < 0) {
            if (sincePress > 60000) {
                preparing.stop();
                extraFailed = true;
                failed(timedHandler ? "cannot click" : "cannot switch views", neverShown);
            }
            return;
        }
        const double shownMs = double(shownNs) / 1e6;
        if (sincePress < std::max(1000.0, shownMs + 500)) return;
        const bool flowing = received < wanted && received > current->receivedAtPress;
        std::printf("switch %s %s -> %s: first frame %.0f ms after the button, the longest gap %.1f ms, %lld messages "
                    "meanwhile",
                    current->traffic ? "traffic" : "quiet", qPrintable(current->fromName), qPrintable(current->toName),
                    shownMs, current->gap, (long long)(received - current->receivedAtPress));
        if (timedHandler) std::printf("; the press itself %.1f ms", current->handlerMs);
        std::printf("\n");
        std::fflush(stdout);
        if (current->traffic && !flowing) {
            preparing.stop();
            extraFailed = true;
            const QByteArray why = QByteArray("the load was not flowing through the whole ") + what + " (raise --seconds)";
            failed(timedHandler ? "the clicks under traffic" : "the switches under traffic", why.constData());
            return;
        }
        current.reset();
        pressedNs = 0;
        settling.start();
    }

    void prepareSwitches() {
        stepPresses(
            [this] {
                if (plan.empty()) return false;
                const auto next = plan.front();
                plan.erase(plan.begin());
                press(next);
                return true;
            },
            [this] {
                using M = MessageViewerViewmodel::TopicViewMode;
                plan = {M::Grouped, M::Tree, M::Sequential, M::Tree};
            },
            "switch", "the new view never showed its rows", false);
    }

    // Whether an item of this name is drawn: it and every item above it
    // visible and not transparent.
    bool drawn(const QString& name) const {
        QQuickItem* item = itemNamed(window->contentItem(), name);
        if (!item || item->width() <= 0 || item->height() <= 0) return false;
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (!up->isVisible() || up->opacity() <= 0) return false;
        return true;
    }

    bool pressNamed(const QString& name) {
        QQuickItem* button = itemNamed(window->contentItem(), name);
        if (!button || !button->isVisible() || !button->isEnabled()) return false;
        QMetaObject::invokeMethod(button, "clicked");
        return true;
    }

    // The clicks of one round: the publish dialog opened and cancelled, then
    // each other tab and back.
    std::vector<Click> clickRound() {
        std::vector<Click> round;
        round.push_back({QStringLiteral("publish"), [this] { return pressNamed(QStringLiteral("publishButton")); },
                         [this] { return drawn(QStringLiteral("publishTopicField")); }});
        round.push_back({QStringLiteral("closed"), [this] { return pressNamed(QStringLiteral("cancelButton")); },
                         [this] { return !itemNamed(window->contentItem(), QStringLiteral("publishTopicField")); }});
        const QString tabs[] = {QStringLiteral("simulator"), QStringLiteral("recorder"), QStringLiteral("documentation")};
        for (int i = 0; i < 3; ++i) {
            const QString item = tabs[i] + QStringLiteral("Tab");
            round.push_back({tabs[i], [this, i] { controller->setCurrentTab(i + 1); return true; },
                             [this, item] { return drawn(item); }});
            round.push_back({QStringLiteral("viewer"), [this] { controller->setCurrentTab(0); return true; },
                             [this] { return drawn(QStringLiteral("topicViewerTab")) && viewShows(viewModel->topicViewMode()); }});
        }
        return round;
    }

    // One step of the clicks per poll, timed as the switches are.
    void prepareClicks() {
        stepPresses(
            [this] {
                if (clickPlan.empty()) return false;
                const Click next = clickPlan.front();
                clickPlan.erase(clickPlan.begin());
                Switch s;
                s.from = s.to = viewModel->topicViewMode();
                s.fromName = clickedLast;
                s.toName = next.name;
                s.shows = next.shows;
                s.traffic = quietDone;
                s.receivedAtPress = received;
                shownAtNs = -1;
                awaitedInSync = false;
                s.pressed = Clock::now();
                current = s;
                pressedNs = nowNs();
                const bool pressed = next.act();
                current->handlerMs = msSince(current->pressed);
                if (!pressed) {
                    preparing.stop();
                    extraFailed = true;
                    failed("cannot click", qPrintable(QStringLiteral("nothing to press for ") + next.name));
                    return false;
                }
                clickedLast = next.name;
                window->update();
                return true;
            },
            [this] {
                clickPlan = clickRound();
                const auto again = clickRound();
                clickPlan.insert(clickPlan.end(), again.begin(), again.end());
            },
            "click", "what was asked for never showed", true);
    }

    // One step towards the edit-and-publish dialog per poll.
    void prepareEdit() {
        if (received < wanted) return;
        if (!editMessage) {
            editMessage = viewer->messageBuffer().getLastMessage();
            if (!editMessage) {
                preparing.stop();
                extraFailed = true;
                failed("cannot edit", "no message");
                return;
            }
            editLength = int(QString::fromUtf8(editMessage->payload).size());
            viewModel->setSelectedMessage(editMessage);
            settling.invalidate();
            return;
        }
        if (!editPressed) {
            QQuickItem* button = itemNamed(window->contentItem(), QStringLiteral("editButton"));
            if (!button || !button->isVisible() || !button->property("active").toBool()) return;
            if (!settling.isValid()) settling.start();
            if (settling.elapsed() < 1000) return;
            editPressed = true;
            shownAtNs = -1;
            awaitedInSync = false;
            editPressedAt = Clock::now();
            pressedNs = nowNs();
            QMetaObject::invokeMethod(button, "clicked");
            window->update();
            return;
        }
        const long long shownNs = shownAtNs.load();
        if (shownNs < 0) {
            if (msSince(editPressedAt) > 60000) {
                preparing.stop();
                extraFailed = true;
                failed("cannot edit", "the dialog never showed the payload");
            }
            return;
        }
        if (msSince(editPressedAt) < double(shownNs) / 1e6 + 500) return;
        preparing.stop();
        const QString text = dialogPayload();
        const bool same = text.toUtf8() == editMessage->payload;
        std::printf("edit dialog shown: payload %lld bytes, %lld characters shown, %.0f ms after the button, "
                    "the longest gap meanwhile %.1f ms\n",
                    (long long)editMessage->payload.size(), (long long)text.size(), double(shownNs) / 1e6, editGap);
        if (!same) {
            std::printf("failed: the dialog's field does not hold the message's payload\n");
            extraFailed = true;
        }
        std::fflush(stdout);
        finish();
    }

    Bench(ProbeApplication& application, qint64 count, MessageViewerViewmodel::TopicViewMode mode, MqttSettings s)
        : app(application), wanted(count), viewMode(mode), settings(std::move(s)) {
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [this] { tick(); });
        idle.setInterval(1000);
        QObject::connect(&idle, &QTimer::timeout, [this] {
            if (sinceLast.isValid() && sinceLast.elapsed() > idleLimitMs) finish();
        });
        preparing.setInterval(50);
        QObject::connect(&preparing, &QTimer::timeout, [this] {
            if (extra == Extra::switches) {
                prepareSwitches();
            } else if (extra == Extra::clicks) {
                prepareClicks();
            } else if (extra == Extra::edit) {
                prepareEdit();
            } else {
                fleetView() ? prepareFleet() : prepareSparkplug();
            }
        });
    }

    // One step towards the shown Sparkplug view per poll.
    void prepareSparkplug() {
        if (sincePreparing.isValid() && sincePreparing.elapsed() > 60000) {
            preparing.stop();
            failed("cannot show the Sparkplug view",
                   !switched ? "its button did not switch to it" : chosenKey.isEmpty() ? "the births did not all arrive"
                                                                                       : "the node's metric table was not drawn");
            return;
        }
        if (!sincePreparing.isValid()) {
            if (received == 0) return;
            sincePreparing.start();
        }
        if (!switched) {
            if (!viewModel->canShowSparkplug()) return;
            QQuickItem* button = itemNamed(window->contentItem(),
                                           QStringLiteral("modeButton%1").arg(int(MessageViewerViewmodel::TopicViewMode::Sparkplug)));
            if (!button) return;
            sinceSwitch.start();
            QMetaObject::invokeMethod(button, "clicked");
            switched = viewModel->topicViewMode() == MessageViewerViewmodel::TopicViewMode::Sparkplug;
            return;
        }
        if (chosenKey.isEmpty()) {
            presenter = presenterUnder(window->contentItem());
            if (!presenter) return;
            const auto nodes = viewModel->sparkplugView().sparkplug().nodes();
            const auto online = std::count_if(nodes.begin(), nodes.end(),
                                              [](const auto& node) { return node->status == SparkplugStatus::online; });
            if (online < edgeNodes) return;
            // The last node in the tree, so that the choice is the user's
            // and not the view's default (the first node).
            chosenKey = nodes.back()->key();
            presenter->selectEntry(chosenKey);
            return;
        }
        if (presenter->entryKey() != chosenKey || presenter->metricCount() == 0 ||
            presenter->metrics()->rowCount() != presenter->metricCount())
            return;
        preparing.stop();
        // Shown once the window has drawn the table.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                shown = true;
                std::printf("sparkplug view shown: %s with %d metrics, %.0f ms after the button, the longest gap meanwhile %.1f ms\n",
                            qPrintable(chosenKey), presenter->metricCount(), double(sinceSwitch.elapsed()), switchGap);
                std::fflush(stdout);
            },
            Qt::SingleShotConnection);
        window->update();
    }

    // One step towards the shown fleet view per poll.
    void prepareFleet() {
        if (sincePreparing.isValid() && sincePreparing.elapsed() > 120000) {
            preparing.stop();
            failed("cannot show the fleet view", !switched ? "its button did not switch to it"
                                                           : "the table never held every robot");
            return;
        }
        if (!sincePreparing.isValid()) {
            if (received < robots) return;
            sincePreparing.start();
        }
        if (!switched) {
            if (!viewModel->canShowFleet()) return;
            QQuickItem* button = itemNamed(window->contentItem(),
                                           QStringLiteral("modeButton%1").arg(int(MessageViewerViewmodel::TopicViewMode::Fleet)));
            if (!button) return;
            sinceSwitch.start();
            QMetaObject::invokeMethod(button, "clicked");
            switched = viewModel->topicViewMode() == MessageViewerViewmodel::TopicViewMode::Fleet;
            return;
        }
        if (!fleetPresenter) fleetPresenter = fleetPresenterUnder(window->contentItem());
        if (!fleetPresenter || fleetPresenter->table()->rowCount() < robots) return;
        preparing.stop();
        FleetTableModel* table = fleetPresenter->table();
        QObject::connect(table, &FleetTableModel::revisionChanged, table, [this] {
            if (app.measuring) ++tableUpdates;
        });
        QObject::connect(table, &QAbstractItemModel::modelReset, table, [this] {
            if (app.measuring) ++tableResets;
        });
        QObject::connect(table, &QAbstractItemModel::dataChanged, table, [this](const QModelIndex& from, const QModelIndex& to) {
            if (app.measuring) rowsChanged += to.row() - from.row() + 1;
        });
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                shown = true;
                shownRssKb = processStatusKb("VmRSS");
                std::printf("fleet view shown: %d robots in the table, %.0f ms after the button, the longest gap meanwhile "
                            "%.1f ms, VmRSS %lld kB\n",
                            fleetPresenter->table()->rowCount(), double(sinceSwitch.elapsed()), switchGap, shownRssKb);
                std::fflush(stdout);
            },
            Qt::SingleShotConnection);
        window->update();
    }

    // What the fleet view holds at the end. False when it was never shown,
    // lost a robot or reset its table while the messages came.
    bool reportFleet() {
        if (!shown || !fleetPresenter) {
            std::printf("failed: the fleet view was never shown\n");
            return false;
        }
        fleetPresenter->refresh();
        const int rows = fleetPresenter->table()->rowCount();
        const auto inFleet = viewModel->fleetView().fleet().vehicles().size();
        std::printf("fleet: %zu robots in the fleet, %d rows in the table, %lld table updates, %lld row changes "
                    "reported, %lld resets; VmRSS %lld kB at the first build, %lld kB at the end, %lld kB when the "
                    "buffer reached its cap\n",
                    inFleet, rows, (long long)tableUpdates, (long long)rowsChanged, (long long)tableResets, shownRssKb,
                    processStatusKb("VmRSS"), fullRssKb);
        const bool holds = rows == robots && inFleet == std::size_t(robots) && tableResets == 0;
        if (!holds) std::printf("failed: the fleet view lost robots or reset its table\n");
        return holds;
    }

    void tick() {
        const auto now = Clock::now();
        if (switched && !shown && sinceSwitch.isValid())
            switchGap = std::max(switchGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
        if (current) {
            const auto from = std::max(lastTick, current->pressed);
            current->gap = std::max(current->gap, std::chrono::duration<double, std::milli>(now - from).count());
        }
        if (editPressed && shownAtNs.load() < 0) {
            const auto from = std::max(lastTick, editPressedAt);
            editGap = std::max(editGap, std::chrono::duration<double, std::milli>(now - from).count());
        }
        if (app.measuring) {
            const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
            if (gap > longestGap) {
                longestGap = gap;
                longestGapAt = std::chrono::duration<double>(now - firstMessage).count();
            }
            if (gap > 50) ++gapsOver50;
        }
        lastTick = now;
    }

    void messageReceived() {
        if (received == 0) idleRssKb = processStatusKb("VmRSS");
        ++received;
        if (!app.measuring && !finished && (!preparedView() || shown)) {
            receivedBefore = received - 1;
            cpuAtStart = processCpuSeconds();
            firstMessage = Clock::now();
            lastTick = firstMessage;
            app.measuring = true;
            sinceLast.start();
        }
        if ((received & 1023) == 0 || lingerMs > 0) sinceLast.start();
        if (fleetView() && fullRssKb < 0 && viewer->messageBuffer().droppedCount() > 0) fullRssKb = processStatusKb("VmRSS");
        if (received >= wanted) {
            // The switches and the dialog end the run themselves.
            if (extra == Extra::edit || ((extra == Extra::switches || extra == Extra::clicks) && !switchesDone)) return;
            if (lingerMs > 0) {
                QTimer::singleShot(lingerMs, [this] { finish(); });
            } else {
                finish();
            }
        }
    }

    void finish() {
        if (finished) return;
        finished = true;
        app.measuring = false;
        app.stopWatching();
        const double seconds = received > 0 ? msSince(firstMessage) / 1000 : 0;
        const double cpu = received > receivedBefore ? processCpuSeconds() - cpuAtStart : 0;
        const MQTTMessageBuffer& buffer = viewer->messageBuffer();
        const qint64 counted = qint64(buffer.length()) + buffer.droppedCount();
        const qsizetype topics = topicsIn(*buffer.getMessagesTree());
        std::printf("received %lld messages in %.3f s: %.0f messages/s\n", (long long)received, seconds,
                    seconds > 0 ? double(received - receivedBefore) / seconds : 0.0);
        std::printf("buffer: %lld held + %lld dropped = %lld, %lld topics in the tree, %zu topic colours\n",
                    (long long)buffer.length(), (long long)buffer.droppedCount(), (long long)counted, (long long)topics,
                    std::size_t(projects->currentProject()->topicColors.size()));
        std::printf("loop: longest gap between 10 ms ticks %.1f ms, %lld gaps over 50 ms (the longest %.1f s after the first message)\n",
                    longestGap, (long long)gapsOver50, longestGapAt);
        const Summary r = summarise(app.refreshes);
        std::printf("refresh: %zu, mean %.2f ms, p95 %.2f ms, max %.2f ms\n", app.refreshes.size(), r.mean, r.p95, r.max);
        const Summary f = summarise(app.frames);
        std::printf("frames: %zu, mean %.2f ms, p95 %.2f ms, max %.2f ms\n", app.frames.size(), f.mean, f.p95, f.max);
        std::printf("cpu: %.3f s for the %lld messages since the measuring began\n", cpu, (long long)(received - receivedBefore));
        std::printf("memory: VmRSS %lld kB idle, VmRSS %lld kB at the end, VmHWM %lld kB\n", idleRssKb,
                    processStatusKb("VmRSS"), processStatusKb("VmHWM"));
        // The events that held the loop longest, by receiver and event type.
        auto slow = app.slowEvents;
        std::sort(slow.begin(), slow.end(), [](const SlowEvent& a, const SlowEvent& b) { return a.ms > b.ms; });
        std::printf("events over 20 ms: %zu\n", app.slowEvents.size());
        for (std::size_t i = 0; i < std::min<std::size_t>(slow.size(), 8); ++i)
            std::printf("  slow event: %.1f ms, %s, event type %d, %.1f s after the first message\n", slow[i].ms,
                        slow[i].receiver.constData(), slow[i].type,
                        std::chrono::duration<double>(slow[i].at - firstMessage).count());
        bool sparkplugHolds = true;
        if (sparkplugView()) sparkplugHolds = reportSparkplug();
        if (fleetView()) sparkplugHolds = reportFleet();
        if (counted != received)
            std::printf("failed: the buffer counts %lld of %lld messages\n", (long long)counted, (long long)received);
        std::fflush(stdout);
        if ((extra == Extra::switches || extra == Extra::clicks) && !switchesDone) {
            std::printf("failed: the load ended before the switches under traffic were done (raise --seconds)\n");
            sparkplugHolds = false;
        }
        if (extraFailed) sparkplugHolds = false;
        std::fflush(stdout);
        QCoreApplication::exit(received >= wanted && counted == received && sparkplugHolds ? 0 : 1);
    }

    // What the Sparkplug view holds at the end: the messages its state took,
    // the sequence gaps it counted and the chosen node's table. False when
    // the view was never shown or shows another node or a short table.
    bool reportSparkplug() {
        if (!shown || !presenter) {
            std::printf("failed: the Sparkplug view was never shown\n");
            return false;
        }
        qint64 messages = 0;
        qint64 gaps = 0;
        qint64 undefined = 0;
        const auto nodes = viewModel->sparkplugView().sparkplug().nodes();
        for (const auto& node : nodes) {
            messages += node->messageCount;
            gaps += node->seqGaps;
            for (const auto& [name, metric] : node->metrics)
                if (metric->undefined) ++undefined;
        }
        presenter->refresh();
        const int rows = presenter->metrics()->rowCount();
        std::printf("sparkplug: %zu edge nodes took %lld messages, %lld seq gaps, %lld undefined metrics; "
                    "the view shows %s with %d of %d metrics\n",
                    nodes.size(), (long long)messages, (long long)gaps, (long long)undefined,
                    qPrintable(presenter->entryKey()), rows, presenter->metricCount());
        const bool holds = presenter->entryKey() == chosenKey && rows == presenter->metricCount() && rows > 0;
        if (!holds) std::printf("failed: the Sparkplug view lost its node or its table\n");
        return holds;
    }

    QCoro::Task<> start() {
        EntryHooks hooks;
        hooks.mainWindowCreated = [this](QWindow* w) {
            window = qobject_cast<QQuickWindow*>(w);
            if (window) window->resize(1400, 900);
        };
        co_await appMain({}, hooks);
        if (!window) {
            failed("cannot start", "no main window");
            co_return;
        }
        auto& registry = ServiceRegistry::instance();
        viewer = &registry.get<MessageViewer>();
        projects = &registry.get<ProjectManager>();
        // The window creates its screens right after its first frame.
        QObject* page = nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!(page = window->property("page").value<QObject*>()) && waited.elapsed() < 30000) {
            QTimer poll;
            poll.setSingleShot(true);
            poll.start(10);
            co_await poll;
        }
        controller = page ? qvariant_cast<MainPageController*>(page->property("controller")) : nullptr;
        if (!controller) {
            failed("cannot start", "no main page");
            co_return;
        }
        viewModel = controller->viewModel();
        // The Sparkplug and fleet views have to wait for their traffic: they
        // start in the default view.
        if (!preparedView()) viewModel->setTopicViewMode(viewMode);
        app.watchNotifications(viewModel);
        app.window = window;
        QObject::connect(viewer, &MessageSource::messageReceivedEvent, [this](const ReceivedMqttMessagePtr&) { messageReceived(); });
        auto project = std::make_shared<Project>(settings, QStringLiteral("Bench"));
        project->topicSubscriptions.emplace_back(QStringLiteral("#"), MqttQos::atMostOnce,
                                                 TopicSubscription::Options{TopicColor(0xFF3F51B5u)});
        bool opened = false;
        try {
            opened = co_await projects->openProject(project);
        } catch (const std::exception& e) {
            failed("cannot open the project", e.what());
            co_return;
        }
        if (!opened) {
            failed("cannot open the project", "refused");
            co_return;
        }
        try {
            co_await registry.get<MqttAdapter>().connect(project->mqttSettings);
        } catch (const std::exception& e) {
            failed("cannot connect", e.what());
            co_return;
        }
        ticks.start();
        idle.start();
        if (extra != Extra::none) watchFrames();
        if (preparedView() || extra == Extra::edit) preparing.start();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ProbeApplication app(argc, argv);
    const bool extraArgument = std::strcmp(argv[argc > 4 ? 4 : 0], "sparkplug") == 0 ||
                               std::strcmp(argv[argc > 4 ? 4 : 0], "fleet") == 0 ||
                               std::strcmp(argv[argc > 4 ? 4 : 0], "switch") == 0 ||
                               std::strcmp(argv[argc > 4 ? 4 : 0], "clicks") == 0;
    if (argc != 5 && !(argc == 6 && extraArgument)) {
        std::fprintf(stderr, "usage: viewer_window <host> <port> <count> <tree|grouped|sequential|sparkplug|birth|fleet|switch|clicks|edit> [edge nodes | robots | topics]\n");
        return 2;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("OmbrixBench"));
    QCoreApplication::setApplicationName(QStringLiteral("Ombrix"));
    ProjectSecrets::instance().setBackend(std::make_shared<test_support::FakeSecretStore>());
    Bench bench(app, QByteArray(argv[3]).toLongLong(), viewModeOf(argv[4]),
                MqttSettings(QString::fromLocal8Bit(argv[1]), QStringLiteral("ombrix-bench-window"), QByteArray(argv[2]).toInt()));
    bench.edgeNodes = argc == 6 ? std::max(1, QByteArray(argv[5]).toInt()) : 1;
    bench.robots = bench.edgeNodes;
    if (std::strcmp(argv[4], "switch") == 0) {
        using M = MessageViewerViewmodel::TopicViewMode;
        bench.extra = Bench::Extra::switches;
        bench.fillTopics = bench.edgeNodes;
        bench.plan = {M::Tree, M::Sequential, M::Tree};
        bench.idleLimitMs = 60000;  // the switches without traffic come before the load
    }
    if (std::strcmp(argv[4], "clicks") == 0) {
        bench.extra = Bench::Extra::clicks;
        bench.fillTopics = bench.edgeNodes;
        bench.clickPlan = bench.clickRound();
        bench.idleLimitMs = 60000;  // the clicks without traffic come before the load
    }
    if (std::strcmp(argv[4], "edit") == 0) {
        bench.extra = Bench::Extra::edit;
        bench.idleLimitMs = 60000;  // the dialog is opened after the last message
    }
    if (std::strcmp(argv[4], "birth") == 0) {
        // The birth's publisher encodes it first: it may come seconds after the fill.
        bench.lingerMs = 3000;
        bench.idleLimitMs = 60000;
    }
    QTimer::singleShot(0, &app, [&bench] { bench.start(); });
    const int code = app.exec();
    appShutdown();
    return code;
}
