// record and replay run as whole command lines against a mosquitto broker.

#include "cli_test_support.h"
#include "app/cli/cli_app.h"
#include "app/cli/cli_context.h"
#include "app/cli/cli_runner.h"
#include "app/cli/interrupt_stream.h"
#include "app/cli/project_source.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "editor_fixtures.h"
#include "mosquitto_broker.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <csignal>
#include <sys/resource.h>
#include <functional>

namespace cli_record_replay_test {

using editor_test::Content;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::MosquittoBroker;
using test_support::runTask;

using Projects = cli_test::FixedProjectSource;

using Result = cli_test::RunOutput;

// Publishes `count` messages "1".."count" on the topic with mosquitto_pub.
void publish(int port, const QString& topic, int count, int qos = 1) {
    // The shell builds the numbers and pipes them to mosquitto_pub, which sends each input line as
    // one message. The wait blocks this thread for up to 5 s without turning its event loop. The
    // exit status is not looked at, so a failed publish shows up only as a wrong message count in
    // the test that called this.
    QProcess p;
    // The single quotes keep the shell from touching characters such as # or $ in the topic, so a
    // topic must not contain a single quote itself. The topic is filled in last, so a percent sign
    // with a digit in it is not taken for another placeholder.
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("seq 1 %1 | mosquitto_pub -h 127.0.0.1 -p %2 -q %3 -t '%4' -l")
                                                             .arg(count)
                                                             .arg(port)
                                                             .arg(qos)
                                                             .arg(topic)});
    p.waitForFinished(5000);
}

// SIGINT to this process once a command listens for it (a signal without a
// listener would end the test process).
void interrupt(int times = 1, int tries = 60, int signal = SIGINT) {
    // Each round without a listener waits 50 ms and counts tries down, so the default of 60 gives
    // a command about 3 s to start listening. After that it gives up without a signal and without
    // a failure; the caller's own expectations have to notice. The call returns at once in either
    // case.
    if (InterruptStream::listeners() == 0) {
        if (tries > 0) QTimer::singleShot(50, [times, tries, signal] { interrupt(times, tries - 1, signal); });
        return;
    }
    // With times above 1 the signals are raised back to back, with no turn of the event loop
    // between them. A test that needs the first one handled before the second has to schedule two
    // separate calls.
    for (int i = 0; i < times; ++i) ::raise(signal);
}

// Fixture for tests that run whole command lines. GoogleTest builds a new one for each test, so
// every test starts with its own broker and its own recording folder, while several runs inside
// one test share both. That sharing lets a second run read what the first one recorded, and it
// also means that a broker stopped by one run is gone for the next.
class CliRecordReplay : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no command is run against a
    // broker that did not come up.
    void SetUp() override { ASSERT_TRUE(broker.start()) << broker.error().toStdString(); }

    // The project the command lines name with "-p Plant". The port is a parameter so that a run
    // can point the same project at a port other than the broker's.
    Project plant(int port) const {
        MqttSettings s(MosquittoBroker::host(), QStringLiteral("ombrix-cli-test"), port);
        return Project(s, QStringLiteral("Plant"));
    }

    // Runs the command line; `during` is called once the event loop runs.
    Result run(QStringList arguments, std::function<void()> during = {}, std::optional<int> port = std::nullopt,
               QMap<QString, QString> environment = {}) {
        // The library folder passed here is the one lib.write() fills, so a recording written by a
        // test can be named on the command line. Without an explicit port the project gets the
        // port the broker has at the time of this call.
        return cli_test::runWithLibrary(arguments, {plant(port.value_or(broker.tcpPort()))}, lib.dir.path(), during,
                                        environment);
    }

    // The delay counts from this call, which for `during` is before the command has connected, so
    // delays must leave room for connecting and subscribing. A timer that has not fired when its
    // run ends stays armed and fires in the next event loop of this thread; keep delays shorter
    // than the run, and captured references alive until then.
    static void later(int ms, std::function<void()> action) { QTimer::singleShot(ms, action); }

    QString port() const { return QString::number(broker.tcpPort()); }

    // Declared before the library, so it is destroyed after it.
    MosquittoBroker broker;
    TempLibrary lib;
};

// One refused command line with the exit code and the text it must give. The message is searched
// for within standard error, so a case may hold just the fixed part of a longer text, such as the
// "--start-when: " prefix.
struct UsageCase {
    QStringList arguments;
    int code;
    QString message;
};

// Checks the record command's argument checks from both sides: a table of command lines that must
// be refused before recording starts, then one that sits right on the limits and must run.
TEST_F(CliRecordReplay, RecordRefusesBadOptionsWithTheirCodes) {
    // Code 2 stands for options that are missing or malformed, code 3 for a project that does not
    // exist. Each case breaks one thing and keeps the rest valid, so the code can only come from
    // that one. The pre-roll case is one second over the limit: 601 s against 10 min, which is 600
    // s. The --start-when case has an unclosed parenthesis in its pattern.
    const std::vector<UsageCase> cases{
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant")}, 2, QStringLiteral("At least one --topic is required.")},
        {{QStringLiteral("record"), QStringLiteral("-t"), QStringLiteral("a")}, 2, QStringLiteral("--project is required.")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("a@3")}, 2,
         QStringLiteral("The QoS of a@3 must be 0, 1 or 2.")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("$share/g/a")}, 2,
         QStringLiteral("$share/g/a: shared subscriptions can't be recorded, they only get this client's share.")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("a/#/b")}, 2,
         QStringLiteral("a/#/b is no valid topic filter.")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("a"),
          QStringLiteral("--pre-roll"), QStringLiteral("601s")},
         2, QStringLiteral("--pre-roll can be at most 10m.")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("a"),
          QStringLiteral("--max-messages"), QStringLiteral("0")},
         2, QStringLiteral("--max-messages must be a number from 1.")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("a"),
          QStringLiteral("--flight"), QStringLiteral("1m"), QStringLiteral("--max-saves"), QStringLiteral("x")},
         2, QStringLiteral("--max-saves must be a number from 1.")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("a"),
          QStringLiteral("--start-when"), QStringLiteral("a/# $.x ~ (")},
         2, QStringLiteral("--start-when: ")},
        {{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Nowhere"), QStringLiteral("-t"), QStringLiteral("a")}, 3,
         QStringLiteral("Nowhere")},
    };
    for (const UsageCase& c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments.join(QLatin1Char(' ')).toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // The code and message alone would not show when the refusal came. The missing "Started"
        // line shows that no recording had begun.
        EXPECT_FALSE(r.out.contains(QStringLiteral("Started"))) << r.out.toStdString();
    }
    // The pre-roll limit itself and a QoS after the first character pass the checks.
    const Result edge = run({QStringLiteral("-o"), QStringLiteral("json"), QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                             QStringLiteral("@x"), QStringLiteral("-t"), QStringLiteral("plant/+/alarm@1"), QStringLiteral("--pre-roll"),
                             QStringLiteral("10m"), QStringLiteral("--duration"), QStringLiteral("1500ms"),
                             QStringLiteral("--stats-every"), QStringLiteral("0")});
    // An "@" splits off a QoS only when a topic stands before it. "@x" therefore stays whole and
    // gets the default, exactlyOnce, while "plant/+/alarm@1" becomes the filter "plant/+/alarm"
    // with atLeastOnce. The 1500 ms duration ends the run by itself, so code 0 also shows that a
    // pre-roll of exactly 10 min was accepted.
    EXPECT_EQ(edge.code, 0) << edge.err.toStdString();
    EXPECT_TRUE(edge.out.contains(
        QStringLiteral("\"filters\":[{\"filter\":\"@x\",\"exclude\":false,\"qos\":\"exactlyOnce\",\"color\":null},"
                       "{\"filter\":\"plant/+/alarm\",\"exclude\":false,\"qos\":\"atLeastOnce\",\"color\":null}]")))
        << edge.out.toStdString();
    // With no name on the command line, the recording is named after its first filter.
    EXPECT_TRUE(edge.out.contains(QStringLiteral("\"name\":\"@x\""))) << edge.out.toStdString();
}

// A recording that ends by its own time limit: the printed header, the exclusion of a topic, and a
// message count that must agree between the summary line and the file on disk.
TEST_F(CliRecordReplay, RecordStopsAtItsDurationWithEveryMessage) {
    // "load/#@1" covers both topics published below and "-x" takes load/skip out again. Of the 30
    // messages sent, 25 + 5, just 25 may be counted.
    const Result r = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                          QStringLiteral("load/#@1"), QStringLiteral("-x"), QStringLiteral("load/skip"), QStringLiteral("--duration"),
                          QStringLiteral("2s"), QStringLiteral("--stats-every"), QStringLiteral("0")},
                         [this] {
                             // The messages are not retained, so the broker hands them only to
                             // clients subscribed at that moment. The 500 ms give the command time
                             // to connect and subscribe first; published earlier, they would be
                             // missing from the count.
                             later(500, [this] {
                                 publish(broker.tcpPort(), QStringLiteral("load/a"), 25);
                                 publish(broker.tcpPort(), QStringLiteral("load/skip"), 5);
                             });
                         });
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Six header lines plus at least the summary. This has to be fatal, because the checks below
    // index up to lines[5] and treat the last line as a separate one.
    ASSERT_GE(lines.size(), 7) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Ombrix 1.2.3 · record"));
    EXPECT_EQ(lines[1], QStringLiteral("Project   Plant"));
    // The broker's address between the two checked pieces is left open; the client id after "as"
    // comes from the project's settings.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Broker    ")) && lines[2].contains(QStringLiteral(" as ombrix-cli-test")))
        << lines[2].toStdString();
    // The header shows the filter without its "@1" suffix and names the excluded topic beside it.
    EXPECT_EQ(lines[3], QStringLiteral("Topics    load/# (without load/skip)"));
    EXPECT_EQ(lines[4], QStringLiteral("Into      ") + lib.dir.path());
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Started at "))) << lines[5].toStdString();
    // Anchored at both ends, so nothing may stand before or after the summary. The captured path
    // is used twice below: to check that the file exists and to open it again with "recordings
    // show".
    static const QRegularExpression summary(QStringLiteral("^Stopped \\(duration reached\\): 25 messages in (.+\\.mqttrec)$"));
    const QRegularExpressionMatch m = summary.match(lines.last());
    ASSERT_TRUE(m.hasMatch()) << lines.last().toStdString();
    EXPECT_TRUE(QFile::exists(m.captured(1)));

    // "recordings show" counts the same messages.
    const Result shown = run({QStringLiteral("-o"), QStringLiteral("json"), QStringLiteral("recordings"), QStringLiteral("show"),
                              m.captured(1)});
    EXPECT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains(QStringLiteral("\"messages\":25"))) << shown.out.toStdString();
}

// A relative --out path, an interrupt as the normal way to end, and a file that lands under
// exactly the name asked for.
TEST_F(CliRecordReplay, RecordIntoOutEndsOnTheFirstInterruptUnderItsName) {
    // The current directory belongs to the whole process. It is changed because --out is relative
    // here, and put back right after the run, before the first assertion that could leave the
    // test, so a failure cannot leave later tests in a temporary folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(lib.dir.path());
    const Result r = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                          QStringLiteral("load/#"), QStringLiteral("--out"), QStringLiteral("data/run.mqttrec"),
                          QStringLiteral("--stats-every"), QStringLiteral("0")},
                         [this] {
                             // The interrupt comes 800 ms after the publish begins, which leaves
                             // the seven messages time to arrive. A single interrupt is a normal
                             // end and gives code 0.
                             later(400, [this] { publish(broker.tcpPort(), QStringLiteral("load/a"), 7); });
                             later(1200, [] { interrupt(); });
                         });
    QDir::setCurrent(previous);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The header repeats the path as it was typed, while the summary line further down gives the
    // full path.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nInto      data/run.mqttrec\n"))) << r.out.toStdString();
    const QString path = lib.dir.filePath(QStringLiteral("data/run.mqttrec"));
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Stopped (interrupted): 7 messages in ") + path + QStringLiteral("\n")))
        << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    // The folder did not have to exist beforehand, and comparing the whole listing also catches a
    // second file left beside the recording.
    EXPECT_EQ(QDir(lib.dir.filePath(QStringLiteral("data"))).entryList(QDir::Files), QStringList{QStringLiteral("run.mqttrec")});
}

// One interrupt ends a recording properly; a second one must end the process at once with 130
// instead of waiting for that to finish.
TEST_F(CliRecordReplay, RecordSecondInterruptExitsWith130) {
    // SIGTERM, as `timeout` and service managers send it, counts like SIGINT.
    for (const int signal : {SIGINT, SIGTERM}) {
        // In flight mode the first interrupt makes the recorder save its window, so the three
        // messages published before give it work to do. Both signals are then raised without a
        // turn of the event loop between them, so the second does not wait for that save.
        const Result r = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                              QStringLiteral("load/#"), QStringLiteral("--flight"), QStringLiteral("1m"), QStringLiteral("--stats-every"),
                              QStringLiteral("0")},
                             [this, signal] {
                                 later(400, [this] { publish(broker.tcpPort(), QStringLiteral("load/a"), 3); });
                                 later(1000, [signal] { interrupt(2, 60, signal); });
                             });
        // exits holds the codes handed to the exit function that the test puts in place of ending
        // the process. Comparing the whole list demands exactly one such call. The command's own
        // code is not checked, since a real process would be gone by then.
        EXPECT_EQ(r.exits, std::vector<int>{130}) << signal << r.out.toStdString();
    }
}

// In flight mode messages are kept in a sliding window and written only on a save. The four
// messages are less than a second old at the interrupt, well inside the one-minute window, so the
// save must hold all of them.
TEST_F(CliRecordReplay, RecordFlightSavesOnTheFirstInterrupt) {
    const Result r = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                          QStringLiteral("load/#"), QStringLiteral("--flight"), QStringLiteral("1m"), QStringLiteral("--stats-every"),
                          QStringLiteral("0")},
                         [this] {
                             later(400, [this] { publish(broker.tcpPort(), QStringLiteral("load/a"), 4); });
                             later(1200, [] { interrupt(); });
                         });
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Flight    window 1m 00s, saves on Ctrl+C")) ||
                r.out.contains(QStringLiteral("Flight    window ")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Saved 4 messages to "))) << r.out.toStdString();
    // The summary counts saves here, not messages, and uses the same plural for one save.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Stopped (interrupted) after 1 saves.\n"))) << r.out.toStdString();
}

// The two connection failures have codes of their own: 5 when the first connect does not succeed,
// 6 when an established connection is lost during the recording.
TEST_F(CliRecordReplay, RecordEndsWith5OnAClosedPortAnd6WhenTheBrokerStops) {
    // Port 1 replaces the broker's port in the project; the test counts on nothing listening
    // there. No `during` is needed, as the run ends by itself when the connect fails.
    const Result closed = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                               QStringLiteral("a")},
                              {}, 1);
    EXPECT_EQ(closed.code, 5);
    EXPECT_TRUE(closed.err.contains(QStringLiteral("Cannot start recording: "))) << closed.err.toStdString();

    // Without --reconnect a lost connection ends the recording. The two messages received before
    // the broker stops must still be written and counted, although the exit code reports a
    // failure. This run comes last because it leaves the test without a broker.
    const Result lost = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                             QStringLiteral("load/#"), QStringLiteral("--stats-every"), QStringLiteral("0")},
                            [this] {
                                later(400, [this] { publish(broker.tcpPort(), QStringLiteral("load/a"), 2); });
                                later(1000, [this] { broker.stop(); });
                            });
    EXPECT_EQ(lost.code, 6) << lost.out.toStdString() << lost.err.toStdString();
    EXPECT_TRUE(lost.out.contains(QStringLiteral("Stopped (connection lost): 2 messages in "))) << lost.out.toStdString();
}

// The same approach as for record, followed by the two outcomes that print a plan but play
// nothing: a rate above the limit and a dry run.
TEST_F(CliRecordReplay, ReplayRefusesBadOptionsWithTheirCodes) {
    // Ten messages, one per second from 0 to 9 s, in a recording of 10 s. The rate check after the
    // table relies on these numbers.
    Content c;
    c.durationMicros = 10'000'000;
    for (int i = 0; i < 10; ++i) c.entries.push_back(msgEntry(i * 1'000'000, QStringLiteral("line/a"), QByteArray::number(i)));
    lib.write(QStringLiteral("Line"), c);
    const QString h = QStringLiteral("--host");
    const QString local = QStringLiteral("127.0.0.1");
    const QString rec = QStringLiteral("Line");
    // The codes separate how far a command line got: 2 for options wrong in themselves, 3 for a
    // recording or topic that is not found, 4 for options that do not fit together in the plan, 5
    // for a broker that cannot be reached. The --max-rate cases sit just outside the range, at
    // 20001 and 0.5. In the last case the project's own broker is running, so code 5 shows that
    // --port wins over the project's port.
    const std::vector<UsageCase> cases{
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--speed"), QStringLiteral("150")}, 2,
         QStringLiteral("--speed must be between 0.1 and 100, or max.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--speed"), QStringLiteral("0.05")}, 2,
         QStringLiteral("--speed must be between 0.1 and 100, or max.")},
        {{QStringLiteral("replay"), rec}, 2, QStringLiteral("--project or --host is required.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--port"), QStringLiteral("x1")}, 2, QStringLiteral("--port")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--password"), QStringLiteral("x")}, 2, QStringLiteral("password")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--max-rate"), QStringLiteral("20001")}, 2,
         QStringLiteral("--max-rate must be a number between 1 and 20000.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--max-rate"), QStringLiteral("0.5")}, 2,
         QStringLiteral("--max-rate must be a number between 1 and 20000.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--duration"), QStringLiteral("soon")}, 2,
         QStringLiteral("--duration: Not a duration")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--from"), QStringLiteral("5s"), QStringLiteral("--to"),
          QStringLiteral("5s")},
         2, QStringLiteral("--to must come after --from.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--remap"), QStringLiteral("=x")}, 2,
         QStringLiteral("--remap must look like <from>=<to>.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--instances"), QStringLiteral("0")}, 2,
         QStringLiteral("--instances must be a number from 1.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--instances"), QStringLiteral("2"), QStringLiteral("--speed"),
          QStringLiteral("max"), QStringLiteral("--remap"), QStringLiteral("line=l{n}")},
         2, QStringLiteral("--speed max needs a single instance.")},
        {{QStringLiteral("replay"), QStringLiteral("Nothing"), h, local}, 3, QStringLiteral("Nothing")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("-t"), QStringLiteral("line/b")}, 3,
         QStringLiteral("The recording has no topic line/b.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--instances"), QStringLiteral("2")}, 4,
         QStringLiteral("With more than one instance a --remap target must contain {n}.")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("--instances"), QStringLiteral("2"), QStringLiteral("--remap"),
          QStringLiteral("line=l{n}"), QStringLiteral("--port"), QStringLiteral("1")},
         5, QStringLiteral("Cannot connect to MQTT broker")},
        {{QStringLiteral("replay"), rec, h, local, QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("--port"),
          QStringLiteral("1")},
         5, QStringLiteral("Cannot connect to MQTT broker")},
    };
    for (const UsageCase& uc : cases) {
        const Result r = run(uc.arguments);
        EXPECT_EQ(r.code, uc.code) << uc.arguments.join(QLatin1Char(' ')).toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(uc.message)) << uc.arguments.join(QLatin1Char(' ')).toStdString() << "\n" << r.err.toStdString();
        // Holds for the connection failures too: "Started" may appear only after a successful
        // connect.
        EXPECT_FALSE(r.out.contains(QStringLiteral("Started"))) << r.out.toStdString();
    }

    // Above the rate limit: the plan on standard output, the refusal on standard error.
    const Result refused = run({QStringLiteral("replay"), rec, h, local, QStringLiteral("--speed"), QStringLiteral("100"),
                                QStringLiteral("--max-rate"), QStringLiteral("50")});
    // Ten messages over 10 s are about one per second; at speed 100 that makes about 100 per
    // second, twice the --max-rate of 50. The command refuses with code 7 rather than slowing the
    // playback down.
    EXPECT_EQ(refused.code, 7);
    EXPECT_TRUE(refused.out.startsWith(QStringLiteral("Ombrix 1.2.3 · replay\nRecording Line (10s, 1 topics)\n")))
        << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("\nPlayback  100.0x\n"))) << refused.out.toStdString();
    // The text starts in the middle of the sentence, so the computed rate in front of it is not
    // pinned.
    EXPECT_TRUE(refused.err.contains(QStringLiteral(" is above --max-rate 50. Lower --speed or raise --max-rate.")))
        << refused.err.toStdString();

    // The dry run: the plan, and in JSON a "done" line.
    const Result dry = run({QStringLiteral("-o"), QStringLiteral("json"), QStringLiteral("replay"), rec, h, local,
                            QStringLiteral("--instances"), QStringLiteral("3"), QStringLiteral("--remap"), QStringLiteral("line=l{n}"),
                            QStringLiteral("--dry-run")});
    // A dry run counts as success. In JSON mode its closing line is "done" instead of "stopped",
    // since nothing was played, and it carries the exit code like the other closing lines.
    EXPECT_EQ(dry.code, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("\"instances\":3"))) << dry.out.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("\"event\":\"done\""))) << dry.out.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("\"exitCode\":0"))) << dry.out.toStdString();
}

// An independent mosquitto_sub receives what is replayed, so the test compares what went over the
// wire and not just what the command reports.
TEST_F(CliRecordReplay, ReplayPlaysEveryMessageInOrderAtSpeedMax) {
    Content c;
    c.durationMicros = 3'000'000;
    QStringList expected;
    // The messages alternate between two topics, starting with line/b because 0 is even. The
    // expected lines have the form mosquitto_sub prints with -v, topic then payload: "line/b 0",
    // "line/a 1", "line/b 2" and so on.
    for (int i = 0; i < 30; ++i) {
        const QString topic = i % 2 ? QStringLiteral("line/a") : QStringLiteral("line/b");
        c.entries.push_back(msgEntry(i * 100'000, topic, QByteArray::number(i)));
        expected << topic + QLatin1Char(' ') + QString::number(i);
    }
    lib.write(QStringLiteral("Line"), c);

    QProcess sub;
    // -C makes the subscriber end by itself after 30 messages. The fixed client id is what
    // waitForSubacks() below looks for.
    sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port(),
                                                QStringLiteral("-v"), QStringLiteral("-t"), QStringLiteral("line/#"),
                                                QStringLiteral("-C"), QStringLiteral("30"), QStringLiteral("-i"),
                                                QStringLiteral("replay-sub")});
    ASSERT_TRUE(sub.waitForStarted());
    // The replay starts only once the broker has the subscription.
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("replay-sub")));
    // At speed max the 100 ms gaps in the recording are not waited for, which makes this the
    // setting where messages would most easily overtake each other.
    const Result r = run({QStringLiteral("replay"), QStringLiteral("Line"), QStringLiteral("-p"), QStringLiteral("Plant"),
                          QStringLiteral("--speed"), QStringLiteral("max"), QStringLiteral("--stats-every"), QStringLiteral("0")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nPlayback  max\n"))) << r.out.toStdString();
    static const QRegularExpression summary(QStringLiteral("Stopped after .+ \\(end of the recording\\): 30 messages\\.\n$"));
    EXPECT_TRUE(summary.match(r.out).hasMatch()) << r.out.toStdString();
    // The subscriber may already have ended during the run, so it is waited for only while it
    // still runs. If messages are missing it would wait forever; after 5 s it is killed, and the
    // comparison below then shows which lines did arrive.
    if (sub.state() != QProcess::NotRunning) sub.waitForFinished(5000);
    sub.kill();
    // Comparing the whole list checks number, content and order at once, including the order
    // between the two topics.
    EXPECT_EQ(QString::fromUtf8(sub.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

// A file at --out is replaced only when asked for: refused before anything
// connects, and replaced whole with --force.
TEST_F(CliRecordReplay, RecordNeverReplacesAFileAtOutUnlessForced) {
    // A complete recording with one message is placed at the target path, and its bytes are kept
    // to compare against after the refusal.
    Content c;
    c.durationMicros = 1'000'000;
    c.entries.push_back(msgEntry(0, QStringLiteral("load/a"), "kept"));
    const RecordingInfo kept = lib.write(QStringLiteral("Kept"), c);
    const QString target = lib.dir.filePath(kept.file);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Shared by both runs, so that --force is the only difference between them.
    const QStringList args{QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                           QStringLiteral("load/#"), QStringLiteral("--duration"), QStringLiteral("1s"),
                           QStringLiteral("--stats-every"), QStringLiteral("0"), QStringLiteral("--out"), target};
    const Result refused = run(args);
    EXPECT_EQ(refused.code, 4) << refused.err.toStdString();
    // Compared as a whole, so the refusal must be the only thing written to standard error.
    EXPECT_EQ(refused.err.toStdString(), (QStringLiteral("--out ") + target + QStringLiteral(" exists; add --force to replace it.\n")).toStdString());
    EXPECT_FALSE(refused.out.contains(QStringLiteral("Started"))) << refused.out.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // Nothing is published during the run. A recording of zero messages is still a finished
    // recording and must replace the old file at the same path.
    const Result forced = run(args + QStringList{QStringLiteral("--force")});
    ASSERT_EQ(forced.code, 0) << forced.err.toStdString();
    EXPECT_TRUE(forced.out.endsWith(QStringLiteral("Stopped (duration reached): 0 messages in ") + target + QStringLiteral("\n")))
        << forced.out.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll(), before);
}

// A replay plays what can be read of a damaged recording, then says where
// its records stop and ends with 9.
TEST_F(CliRecordReplay, ReplayOfADamagedRecordingPlaysWhatItCanAndSaysSo) {
    // Twenty messages, of which the one with index 6 is damaged below. Counting from 0, the
    // messages 0 to 5 stay readable, which gives the 6 in both expected texts.
    Content c;
    c.durationMicros = 3'000'000;
    for (int i = 0; i < 20; ++i) c.entries.push_back(msgEntry(i * 100'000, QStringLiteral("line/a"), QByteArray::number(i)));
    const RecordingInfo info = lib.write(QStringLiteral("Line"), c);
    const QString path = lib.dir.filePath(info.file);
    const recording_test::DamagedBytes damaged = recording_test::damageMessageInFile(path, 6, recording_test::Damage::checksum);
    // A negative position would mean there is no damaged place to expect, and the warning below
    // could not be checked against it.
    ASSERT_GE(damaged.position, 0);
    // The damage hits one message, so the footer is still found, and its position is where the
    // records would end in an intact file. The reader is closed again before the replay opens the
    // same file.
    auto reader = runTask(lib.library->openReader(info.file));
    const qint64 end = *reader->footerPosition();
    runTask(reader->close());

    const Result r = run({QStringLiteral("replay"), QStringLiteral("Line"), QStringLiteral("-p"), QStringLiteral("Plant"),
                          QStringLiteral("--speed"), QStringLiteral("max"), QStringLiteral("--stats-every"), QStringLiteral("0")});
    // The playable part is replayed normally and reported on standard output; code 9 and the
    // warning are what tell the caller that messages are missing.
    EXPECT_EQ(r.code, 9) << r.err.toStdString();
    static const QRegularExpression summary(
        QStringLiteral("Stopped after .+ \\(end of the readable part of the recording\\): 6 messages\\.\n$"));
    EXPECT_TRUE(summary.match(r.out).hasMatch()) << r.out.toStdString();
    // The whole of standard error is compared, so the warning must appear once and alone. Its two
    // byte positions come from the damage helper and the footer, not from fixed numbers, and do
    // not depend on the size of the records.
    EXPECT_EQ(r.err.toStdString(),
              QStringLiteral("Warning: %1 is damaged: only 6 of its 20 messages can be read, its records stop at byte %2 of %3.\n")
                  .arg(path)
                  .arg(damaged.position)
                  .arg(end)
                  .toStdString());
}

// One recording is played by three simulated devices at once. Each must send the full sequence
// under its own topic prefix, while the summary adds them up to 30 messages, 3 times 10.
TEST_F(CliRecordReplay, ReplayPlaysSeveralInstancesAsOneRecordedDevice) {
    // Two topics, ten messages, 1 s.
    Content c;
    c.durationMicros = 1'000'000;
    for (int i = 0; i < 10; ++i) {
        c.entries.push_back(msgEntry(i * 100'000, i % 2 ? QStringLiteral("plant/a") : QStringLiteral("plant/b"), QByteArray::number(i)));
    }
    lib.write(QStringLiteral("Line"), c);
    QProcess sub;
    // -C ends the subscriber after the expected 30 messages, and -W ends it after 20 s if some are
    // missing, so it cannot keep the test waiting.
    sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port(),
                                                QStringLiteral("-v"), QStringLiteral("-t"), QStringLiteral("site/#"),
                                                QStringLiteral("-C"), QStringLiteral("30"), QStringLiteral("-W"), QStringLiteral("20"),
                                                QStringLiteral("-i"), QStringLiteral("replay-many")});
    ASSERT_TRUE(sub.waitForStarted());
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("replay-many")));
    const Result r = run({QStringLiteral("replay"), QStringLiteral("Line"), QStringLiteral("-p"), QStringLiteral("Plant"),
                          QStringLiteral("--instances"), QStringLiteral("3"), QStringLiteral("--remap"), QStringLiteral("plant/=site/{n}/"),
                          QStringLiteral("--stats-every"), QStringLiteral("0")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    static const QRegularExpression summary(QStringLiteral("Stopped after .+ \\(end of the recording\\): 30 messages\\.\n$"));
    EXPECT_TRUE(summary.match(r.out).hasMatch()) << r.out.toStdString();
    if (sub.state() != QProcess::NotRunning) sub.waitForFinished(20000);
    std::map<QString, QStringList> perInstance;
    for (const QString& line : QString::fromUtf8(sub.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Splits a line at its slashes: "site/2/b 0" goes under the key "site/2" with the rest "b
        // 0".
        perInstance[line.section(QLatin1Char('/'), 0, 1)] << line.section(QLatin1Char('/'), 2);
    }
    ASSERT_EQ(perInstance.size(), 3u);
    // Instance numbers start at 1. Order is checked inside each instance only, since the lines of
    // different instances may interleave. Message 0 is even and so on topic b, message 9 is odd
    // and so on topic a.
    for (const QString n : {"1", "2", "3"}) {
        EXPECT_EQ(perInstance["site/" + n].size(), 10) << n.toStdString();
        EXPECT_EQ(perInstance["site/" + n].first(), "b 0") << n.toStdString();
        EXPECT_EQ(perInstance["site/" + n].last(), "a 9") << n.toStdString();
    }

    // A device the runner refuses (a random start needs a loop) ends the run at once.
    const Result refused = run({QStringLiteral("replay"), QStringLiteral("Line"), QStringLiteral("-p"), QStringLiteral("Plant"),
                                QStringLiteral("--instances"), QStringLiteral("2"), QStringLiteral("--remap"), QStringLiteral("plant/=s/{n}/"),
                                QStringLiteral("--instance-start"), QStringLiteral("random"), QStringLiteral("--stats-every"),
                                QStringLiteral("0")});
    // Code 4, as for other options that do not fit together. The wording of the error is left
    // open; it just must not be empty.
    EXPECT_EQ(refused.code, 4) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.isEmpty());
}

// The three ways a replay can end early, on the same slow recording: one interrupt, two
// interrupts, and a broker that goes away.
TEST_F(CliRecordReplay, ReplayEndsOnInterruptAndOnALostConnection) {
    Content c;
    // One message per second for 20 s, far longer than any run here lasts. An interrupt 1.5 s into
    // the run falls after the messages at 0 and 1 s and before the one at 2 s, which gives the
    // count of 2 below as long as connecting takes less than half a second.
    c.durationMicros = 20'000'000;
    for (int i = 0; i < 20; ++i) c.entries.push_back(msgEntry(i * 1'000'000, QStringLiteral("line/a"), QByteArray::number(i)));
    lib.write(QStringLiteral("Slow"), c);
    const QStringList args{QStringLiteral("replay"), QStringLiteral("Slow"), QStringLiteral("-p"), QStringLiteral("Plant"),
                           QStringLiteral("--stats-every"), QStringLiteral("0")};

    const Result interrupted = run(args, [] { later(1500, [] { interrupt(); }); });
    EXPECT_EQ(interrupted.code, 0) << interrupted.err.toStdString();
    EXPECT_TRUE(interrupted.out.contains(QStringLiteral(" (interrupted): 2 messages."))) << interrupted.out.toStdString();

    // Unlike in the record test the second interrupt follows 100 ms later, so the event loop turns
    // in between and the command can handle the first one. It must still be listening then,
    // because interrupt() raises nothing without a listener.
    const Result twice = run(args, [] {
        later(1500, [] {
            interrupt();
            QTimer::singleShot(100, [] { interrupt(); });
        });
    });
    EXPECT_EQ(twice.exits, std::vector<int>{130});

    // Last, because the broker is not started again in this test. The number of messages sent
    // before the loss is left open.
    const Result lost = run(args, [this] { later(1500, [this] { broker.stop(); }); });
    EXPECT_EQ(lost.code, 6) << lost.out.toStdString() << lost.err.toStdString();
    EXPECT_TRUE(lost.out.contains(QStringLiteral("(connection lost): "))) << lost.out.toStdString();
}

// With --reconnect a lost connection is not the end: the replay goes on to the end of its
// recording and keeps one count across both connections.
TEST_F(CliRecordReplay, ReplayReconnectsAndResumesWithItsCount) {
    Content c;
    // Eight messages, 500 ms apart, from 0 to 3.5 s. The loss at 1.2 s falls in the middle, so
    // messages remain to be sent after the reconnect.
    c.durationMicros = 4'000'000;
    for (int i = 0; i < 8; ++i) c.entries.push_back(msgEntry(i * 500'000, QStringLiteral("line/a"), QByteArray::number(i)));
    lib.write(QStringLiteral("Short"), c);
    const Result r = run({QStringLiteral("replay"), QStringLiteral("Short"), QStringLiteral("-p"), QStringLiteral("Plant"),
                          QStringLiteral("--reconnect"), QStringLiteral("--stats-every"), QStringLiteral("0")},
                         [this] {
                             // The broker is back 500 ms after it stopped, before the first
                             // attempt, which waits 1 s. That attempt can therefore succeed.
                             later(1200, [this] {
                                 broker.stop();
                                 QTimer::singleShot(500, [this] { broker.restart(); });
                             });
                         });
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Connection lost, reconnecting in 1 s (attempt 1)"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nReconnected.\n"))) << r.out.toStdString();
    static const QRegularExpression summary(QStringLiteral("\\(end of the recording\\): (\\d+) messages\\.\n$"));
    const QRegularExpressionMatch m = summary.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    // Not exactly 8, as messages due around the loss may go missing. Only about three are due
    // before the broker stops, so 6 cannot be reached without sending after the reconnect.
    EXPECT_GE(m.captured(1).toInt(), 6);
}

// A start condition must survive a reconnect: the recorder goes back to waiting for it, and a run
// whose condition never came true leaves no recording.
TEST_F(CliRecordReplay, RecordReconnectsAndWaitsForItsTriggerAgain) {
    const Result r = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                          QStringLiteral("load/#"), QStringLiteral("--start-when"), QStringLiteral("load/go"), QStringLiteral("--reconnect"),
                          QStringLiteral("--stats-every"), QStringLiteral("0")},
                         [this] {
                             // Nothing is ever published on load/go, so the trigger cannot fire.
                             // The broker is away from 0.5 to 0.8 s, and the interrupt at 4.5 s
                             // leaves time for the reconnect and the second waiting line.
                             later(500, [this] {
                                 broker.stop();
                                 QTimer::singleShot(300, [this] { broker.restart(); });
                             });
                             later(4500, [] { interrupt(); });
                         });
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    // One line for each connection. A count of 1 would mean that the command did not wait for its
    // trigger again after the loss.
    EXPECT_EQ(r.out.count(QStringLiteral("\nWaiting for load/go\n")), 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nConnection lost, reconnecting.\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Stopped (interrupted). Nothing was recorded.\n"))) << r.out.toStdString();
}

// Makes the disk look full by limiting the size of files this process may write, then checks that
// the messages written before the error are counted, kept and readable.
TEST_F(CliRecordReplay, RecordReportsAWriteErrorWithExit1) {
    // Saved in full, so that both the limit and the signal handler can be put back after the run.
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // A write beyond the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
    // write fails with an error instead, and that error is what the recorder has to report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Just the soft limit is lowered, because a process may raise that again up to the hard limit
    // without special rights. The broker was started in SetUp, before this, and the publisher
    // started below writes to pipes and a socket, which the limit does not concern.
    limited.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const QString target = lib.dir.filePath(QStringLiteral("full/run.mqttrec"));
    const Result r = run({QStringLiteral("-o"), QStringLiteral("json"), QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"),
                          QStringLiteral("-t"), QStringLiteral("load/#"), QStringLiteral("--duration"), QStringLiteral("8s"),
                          QStringLiteral("--stats-every"), QStringLiteral("0"), QStringLiteral("--out"), target},
                         [this] {
                             later(300, [this] {
                                 // Sends 400 lines of 1000 characters, about 400 KB and so well
                                 // over the 64 KiB limit. The zero bytes are turned into "x"
                                 // because a shell argument cannot hold them. publish() is not
                                 // used, since its messages are only short numbers.
                                 QProcess p;
                                 p.start(QStringLiteral("sh"),
                                         {QStringLiteral("-c"),
                                          QStringLiteral("yes $(head -c 1000 /dev/zero | tr '\\0' x) | head -n 400 | "
                                                         "mosquitto_pub -h 127.0.0.1 -p %1 -q 1 -t load/big -l")
                                              .arg(broker.tcpPort())});
                                 p.waitForFinished(5000);
                             });
                         });
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Restored before the first assertion, so a failure cannot leave the limit in place for the
    // tests that follow in this process.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
    // What reached the disk is counted and kept under the name asked for.
    const QStringList lines = r.out.trimmed().split(QLatin1Char('\n'));
    // The closing event is the last line. The output was trimmed before splitting, so its final
    // newline does not produce an empty last entry, which would not parse.
    const ordered_json stopped = ordered_json::parse(lines.last().toStdString());
    EXPECT_EQ(stopped["event"], "stopped") << r.out.toStdString();
    EXPECT_EQ(stopped["reason"], "writeError");
    EXPECT_EQ(stopped["file"], target.toStdString());
    const qint64 messages = stopped["messages"].get<qint64>();
    // Uncompressed, 64 KiB hold about 65 payloads of 1000 bytes. The bounds are wide on purpose:
    // more than 30 shows that the data written before the error was not thrown away, fewer than
    // 400 that the limit was really hit.
    EXPECT_GT(messages, 30);
    EXPECT_LT(messages, 400);
    // Hidden files are listed too, so a temporary file left under a dot name would also fail this.
    EXPECT_EQ(QDir(lib.dir.filePath(QStringLiteral("full"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("run.mqttrec")});
    // With room again, the file reads (recovered if it still lacked a footer) with just those messages.
    RecordingLibrary folder(std::make_unique<FolderRecordingStore>(lib.dir.filePath(QStringLiteral("full"))));
    {
        // Sets the modification time back by 60 s, so that the library meets a file that has been
        // idle for a while and not one written just now. The block closes the file before the
        // library reads it.
        QFile idle(target);
        ASSERT_TRUE(idle.open(QIODevice::ReadOnly));
        ASSERT_TRUE(idle.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    const std::optional<RecordingInfo> info = runTask(folder.read(QStringLiteral("run.mqttrec")));
    ASSERT_TRUE(info.has_value());
    // Ties the number the command reported to the number the file really holds. If they differ,
    // the command counted messages that never reached the disk, or the other way round.
    EXPECT_EQ(info->footer.summary.messages, messages);
}

// In JSON mode a failure before the start must also be a JSON event that carries the exit code, so
// that a script reading the output needs no second format.
TEST_F(CliRecordReplay, ReplayClosedPortIsAnErrorLineInJson) {
    Content c;
    c.durationMicros = 1'000'000;
    c.entries.push_back(msgEntry(0, QStringLiteral("line/a"), "1"));
    lib.write(QStringLiteral("One"), c);
    const Result r = run({QStringLiteral("-o"), QStringLiteral("json"), QStringLiteral("replay"), QStringLiteral("One"),
                          QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("1")});
    EXPECT_EQ(r.code, 5);
    // Both streams are joined, so the test does not fix which of them carries the error line.
    const QString all = r.out + r.err;
    EXPECT_TRUE(all.contains(QStringLiteral("\"event\":\"error\""))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("\"exitCode\":5"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Cannot connect to MQTT broker"))) << all.toStdString();
}


TEST_F(CliRecordReplay, AnInterruptWhileConnectingEndsTheRunAtOnce) {
    // A server that accepts and never answers the WebSocket upgrade: the
    // connect would wait for its deadline.
    QTcpServer silent;
    // Port 0 lets the system choose a free port. The system completes the TCP connection by
    // itself, so the client connects and then waits for an answer that never comes.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(silent.serverPort());
    Content c;
    c.durationMicros = 1'000'000;
    c.entries.push_back(msgEntry(0, QStringLiteral("line/a"), "1"));
    lib.write(QStringLiteral("One"), c);
    // Both commands are tested because each connects on its own command line. --host and --port
    // are added below and replace the broker of the project that record names.
    const std::vector<QStringList> commands{
        {QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("#")},
        {QStringLiteral("replay"), QStringLiteral("One")},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        QElapsedTimer clock;
        const Result r = run(command + QStringList{QStringLiteral("--host"), QStringLiteral("ws://127.0.0.1"), QStringLiteral("--port"), port},
                             [&] {
                                 later(300, [&] {
                                     // Started right before the signal, not at the start of the
                                     // run, so it measures how long the command takes to react.
                                     clock.start();
                                     interrupt();
                                 });
                             });
        EXPECT_LT(clock.elapsed(), 2000);
        // A single interrupt gives 130 here, unlike during a recording or a replay, where it ends
        // the run with 0: there is nothing yet to finish or save.
        EXPECT_EQ(r.code, 130) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Interrupted while connecting to ws://127.0.0.1:") + port)) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("Started"))) << r.out.toStdString();
        EXPECT_TRUE(r.exits.empty());  // ended by the command, not by the second-interrupt exit
        // The command must also give up its signal listener on this way out. A leftover one would
        // let the next round's interrupt() fire before the new command listens.
        EXPECT_EQ(InterruptStream::listeners(), 0);
    }
}

// Runs without the fixture, because it needs a broker with credentials and a context whose
// environment it controls. The output is searched for the password after a run that had to use it.
TEST(CliRecordSecret, APasswordFromTheEnvironmentAppearsInNoLine) {
    // An unusual text, so that finding it in the output cannot be a coincidence.
    const QString sentinel = QStringLiteral("S3ntinel-pw-7731");
    MosquittoBroker::Options options;
    options.username = QStringLiteral("alice");
    options.password = sentinel;
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    QByteArray out;
    QByteArray err;
    QTemporaryDir folder;
    // Builds the context that runCli() asks for with the version it is given. It captures by
    // reference, so the output buffers, the broker and the folder have to outlive the run. Both
    // streams go to memory, which makes them searchable afterwards.
    auto makeContext = [&](QString version) {
        auto c = std::make_unique<CliContext>();
        c->version = version;
        c->stdout = OutputSink::buffer(out);
        c->stderr = OutputSink::buffer(err);
        // The settings carry a user name but no password. It can reach the connection only through
        // the environment entry below.
        MqttSettings s(MosquittoBroker::host(), QStringLiteral("secret-test"), broker.tcpPort(), QStringLiteral("alice"));
        c->projects = std::make_shared<Projects>(std::vector<Project>{Project(s, QStringLiteral("Plant"))});
        c->connectionFactory = &MqttAdapter::create;
        c->interrupts = [] { return std::make_unique<InterruptStream>(); };
        const QString path = folder.path();
        // The captures of a coroutine lambda live in the lambda object and not in the coroutine,
        // so this object must stay alive while its task runs; storing it in the context does that.
        // The path is captured by value and does not depend on makeContext's locals.
        c->recordings = [path]() -> QCoro::Task<std::shared_ptr<RecordingLibrary>> {
            co_return std::make_shared<RecordingLibrary>(std::make_unique<FolderRecordingStore>(path));
        };
        // Handed over as a map, so the environment of the test process itself stays unchanged.
        c->environment = {{QStringLiteral("OMBRIX_PASSWORD"), sentinel}};
        c->exit = [](int) {};
        return c;
    };
    // --verbose makes the command print more, which gives the password more places to show up in.
    const int code = runTask(runCli({QStringLiteral("--verbose"), QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"),
                                     QStringLiteral("-t"), QStringLiteral("a/#"), QStringLiteral("--duration"), QStringLiteral("1s")},
                                    makeContext),
                             20000);
    const QString all = QString::fromUtf8(out) + QString::fromUtf8(err);
    EXPECT_EQ(code, 0) << all.toStdString();
    // Checked before the search for the password: an empty output would contain no password either
    // and would prove nothing.
    EXPECT_TRUE(all.contains(QStringLiteral("Stopped (duration reached)"))) << all.toStdString();
    EXPECT_FALSE(all.contains(sentinel)) << all.toStdString();
}

// In flight mode one run can save several times, so --out decides the folder but not the file
// name. A single fixed name could not hold more than one save.
TEST_F(CliRecordReplay, RecordFlightIntoOutKeepsTheLibraryNames) {
    const QString out = lib.dir.filePath(QStringLiteral("flight/run.mqttrec"));
    const Result r = run({QStringLiteral("-o"), QStringLiteral("json"), QStringLiteral("record"), QStringLiteral("-p"),
                          QStringLiteral("Plant"), QStringLiteral("-t"), QStringLiteral("load/#"), QStringLiteral("--flight"),
                          QStringLiteral("1m"), QStringLiteral("--out"), out, QStringLiteral("--stats-every"), QStringLiteral("0")},
                         [this] {
                             later(400, [this] { publish(broker.tcpPort(), QStringLiteral("load/a"), 3); });
                             later(1200, [] { interrupt(); });
                         });
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The one save of this run is the only file, and it lies in the folder of the --out path under
    // a name other than the one given there.
    const QStringList files = QDir(lib.dir.filePath(QStringLiteral("flight"))).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_NE(files.first(), QStringLiteral("run.mqttrec"));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    // The save is reported as an event of its own, directly before the closing one.
    EXPECT_TRUE(lines[lines.size() - 2].contains(QStringLiteral("\"event\":\"saved\""))) << r.out.toStdString();
    const ordered_json stopped = ordered_json::parse(lines.last().toStdString());
    EXPECT_EQ(stopped["event"], "stopped");
    EXPECT_EQ(stopped["reason"], "interrupted");
    EXPECT_EQ(stopped["saves"], 1);
    // A plain recording names its file in the closing event. Here the number of saves takes that
    // place, and neither a file nor an id may appear.
    EXPECT_FALSE(stopped.contains("file"));
    EXPECT_FALSE(stopped.contains("id"));
}

// The progress line in both formats, as text for record and as JSON for replay, with timings
// chosen so that the numbers in it are known in advance.
TEST_F(CliRecordReplay, ProgressLinesOfBothCommands) {
    // The twelve messages are published 300 ms into the run and so fall within one progress
    // interval of 1 s, which gives both the count of 12 and the rate of 12.0 per second.
    const Result rec = run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                            QStringLiteral("load/#"), QStringLiteral("--duration"), QStringLiteral("2s"), QStringLiteral("--stats-every"),
                            QStringLiteral("1s")},
                           [this] { later(300, [this] { publish(broker.tcpPort(), QStringLiteral("load/a"), 12); }); });
    ASSERT_EQ(rec.code, 0) << rec.err.toStdString();
    // The time of day and the stored size vary from run to run and are matched only by their form;
    // count, rate and spacing are fixed.
    static const QRegularExpression recLine(
        QStringLiteral("\n\\d\\d:\\d\\d:\\d\\d  received 12          +12\\.0 msg/s  stored \\d+\n"));
    EXPECT_TRUE(recLine.match(rec.out).hasMatch()) << rec.out.toStdString();

    Content c;
    c.durationMicros = 3'000'000;
    // At 0, 0.4, 0.8, 1.2, 1.6 and 2 s: three before the progress line at 1 s, four before the stop at 1.5 s.
    for (int i = 0; i < 6; ++i) c.entries.push_back(msgEntry(i * 400'000, QStringLiteral("line/a"), QByteArray::number(i)));
    lib.write(QStringLiteral("Six"), c);
    // The run stops at 1.5 s, between the first progress line at 1 s and the second that would
    // come at 2 s, so exactly one is expected below.
    const Result rep = run({QStringLiteral("-o"), QStringLiteral("json"), QStringLiteral("replay"), QStringLiteral("Six"),
                            QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("--stats-every"), QStringLiteral("1s"),
                            QStringLiteral("--duration"), QStringLiteral("1500ms")});
    ASSERT_EQ(rep.code, 0) << rep.err.toStdString();
    std::vector<ordered_json> stats;
    ordered_json stopped;
    // In JSON mode each line must be a complete JSON value of its own; a stray line of plain text
    // would make the parse throw and fail the test.
    for (const QString& line : rep.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const ordered_json j = ordered_json::parse(line.toStdString());
        if (j["event"] == "stats") stats.push_back(j);
        if (j["event"] == "stopped") stopped = j;
    }
    ASSERT_EQ(stats.size(), 1u) << rep.out.toStdString();
    std::vector<std::string> keys;
    for (auto it = stats[0].begin(); it != stats[0].end(); ++it) keys.push_back(it.key());
    // ordered_json keeps the keys in the order they were written, so this pins the order of the
    // fields as well as their names. Adding a field to the progress event means changing this
    // list.
    EXPECT_EQ(keys, (std::vector<std::string>{"event", "time", "sent", "rate", "position", "lag", "loop"}));
    EXPECT_EQ(stats[0]["sent"], 3);
    // The JSON reason is the short word "duration", where the text output says "duration reached".
    EXPECT_EQ(stopped["reason"], "duration");
    EXPECT_EQ(stopped["sent"], 4);
    EXPECT_EQ(stopped["exitCode"], 0);
}

}  // namespace cli_record_replay_test
