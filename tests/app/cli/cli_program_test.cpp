// The built program as a user runs it: its own process with its own home
// folder and preferences, stopped by signals, run as another user.

#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "editor_fixtures.h"
#include "mosquitto_broker.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace cli_program_test {

using editor_test::Content;
using editor_test::msgEntry;
using test_support::MosquittoBroker;
using test_support::runTask;

// Starts the built executable as a child process and checks its exit code, its output and the
// files it leaves. The path comes from the OMBRIX_PROGRAM environment variable, which has to be
// set for the tests to run. The CliProgram fixture starts a broker first; a test then builds a
// Home with that broker's port, and Home writes the preferences and launches the program with an
// environment pointing at them. run waits for the end and collects the output, while start hands
// back the live process for tests that signal it or feed it messages.
QString program() { return qEnvironmentVariable("OMBRIX_PROGRAM"); }

// A home folder whose preferences hold the project "Plant" on the broker's
// port and the recordings folder given.
class Home {
public:
    // The preferences are complete once the constructor returns, because the local QFile is
    // flushed and closed there. A process started afterwards therefore reads the whole document.
    Home(int port, const QString& recordingsFolder) {
        const QString conf = dir.filePath(QStringLiteral("config/Ombrix/Ombrix.conf"));
        // QFile does not create missing folders, so the path is made before the file is opened.
        QDir().mkpath(QFileInfo(conf).path());
        QFile f(conf);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const ordered_json project{{"id", "p"},
                                   {"name", "Plant"},
                                   {"mqttSettings", {{"hostname", "127.0.0.1"}, {"clientId", "ombrix-program-test"}, {"port", port}}},
                                   {"topicSubscriptions", ordered_json::array()},
                                   {"topicColors", ordered_json::object()},
                                   {"recentTopics", ordered_json::array()},
                                   {"lastUsed", nullptr}};
        const ordered_json document{{"projects", {{"Plant", project}}}, {"recordingsFolder", recordingsFolder}};
        // The quoting of Qt's settings files.
        QString text = QString::fromStdString(document.dump());
        // Backslashes are doubled before quotes are escaped; the other order would double the
        // backslashes just added for the quotes. {"id":"p"} becomes {\"id\":\"p\"}, and a quote
        // that JSON had already escaped as \" becomes \\\".
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        f.write("[General]\nlocalstore=\"" + text.toUtf8() + "\"\n");
    }

    // Starts from the system's environment so that PATH and the like still work, then redirects
    // the home and configuration folders into the temporary folder. The user's real preferences
    // are thereby kept out of the runs.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        // A documents folder set by the caller would take precedence over the one below HOME, and
        // the default recordings folder would then lie outside this Home.
        env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        // Without either display variable the program has to manage with no desktop session.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // Starts `ombrix --cli <arguments>`, optionally through `wrapper`.
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QStringList& wrapper = {}) const {
        // The caller owns the process. Destroying a QProcess that still runs kills it, so a test
        // that fails early leaves no program behind.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setWorkingDirectory(dir.path());
        // The wrapper's words come in front, so the first word is setpriv when a wrapper is given
        // and the program itself otherwise. QProcess wants that word apart from the arguments.
        QStringList command = wrapper + QStringList{program(), QStringLiteral("--cli")} + arguments;
        const QString first = command.takeFirst();
        p->start(first, command);
        EXPECT_TRUE(p->waitForStarted(10000)) << first.toStdString();
        return p;
    }

    // The code of -1 marks a run that crashed, so it cannot be mistaken for an exit code the
    // program chose.
    struct Run {
        int code = -1;
        QString out;
        QString err;
    };

    Run run(const QStringList& arguments, const QStringList& wrapper = {}) const {
        std::unique_ptr<QProcess> p = start(arguments, wrapper);
        EXPECT_TRUE(p->waitForFinished(30000)) << arguments.join(' ').toStdString();
        // exitCode means something only after a normal exit, hence the check of exitStatus.
        // QProcess buffers both channels while waiting, so reading them after the end gives the
        // full text.
        return Run{p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, QString::fromUtf8(p->readAllStandardOutput()),
                   QString::fromUtf8(p->readAllStandardError())};
    }

    QTemporaryDir dir;
};

// Waits until the process has written `text` to its standard output, and
// returns all it wrote so far.
QString waitForOutput(QProcess& p, const QString& text, int timeoutMs = 15000) {
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    // The loop also ends at the deadline or when the process exits, so the returned text may lack
    // what was waited for, and callers check it themselves.
    while (!seen.contains(text.toUtf8()) && clock.elapsed() < timeoutMs && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        // Pieces are collected because the text can arrive split over two reads. What is read here
        // is taken from the process: a later readAllStandardOutput returns only what came after
        // it.
        seen += p.readAllStandardOutput();
    }
    return QString::fromUtf8(seen);
}

void publish(int port, const QString& topic, int count) {
    QProcess p;
    // seq prints the numbers from 1 to count and mosquitto_pub -l sends each line as its own
    // message, so a count of 2000 makes 2000 messages over one connection. The shell returns the
    // exit code of the last command in the pipe, which is the publisher's.
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("seq 1 %1 | mosquitto_pub -h 127.0.0.1 -p %2 -q 1 -t '%3' -l")
                                                             .arg(count)
                                                             .arg(port)
                                                             .arg(topic)});
    ASSERT_TRUE(p.waitForFinished(15000));
    ASSERT_EQ(p.exitCode(), 0);
}

// Reads the count from the recording's own footer through a library opened on the file's folder,
// since examine takes a bare file name. The -1 for a recording without info differs from an empty
// recording's 0.
qint64 messagesIn(const QString& path) {
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(QFileInfo(path).absolutePath()));
    const RecordingLibrary::FileState state = runTask(library.examine(QFileInfo(path).fileName()));
    return state.info ? state.info->footer.summary.messages : -1;
}

class CliProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable gives an empty path, which fails here instead of skipping. A fatal
        // failure in SetUp also keeps the test body from running.
        if (!QFileInfo(program()).isExecutable()) FAIL() << "OMBRIX_PROGRAM names no program: " << program().toStdString();
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    }
    // Each test gets a new fixture object and so its own broker, with no messages or clients left
    // from the test before.
    MosquittoBroker broker;
};

TEST_F(CliProgram, SigtermEndsARecordingLikeCtrlCWithEveryMessageUnderItsName) {
    Home home(broker.tcpPort(), QString());
    // The "runs" folder does not exist yet, so the recorder has to create it.
    const QString out = home.dir.filePath(QStringLiteral("runs/run.mqttrec"));
    std::unique_ptr<QProcess> p = home.start({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                                              QStringLiteral("load/#"), QStringLiteral("--out"), out, QStringLiteral("--stats-every"),
                                              QStringLiteral("0")});
    // Messages published before the recorder has subscribed would be lost, since they are not
    // retained. The "Started at" check also catches a wait that ended without the prompt.
    ASSERT_TRUE(waitForOutput(*p, QStringLiteral("Press Ctrl+C to stop.")).contains(QStringLiteral("Started at")));
    publish(broker.tcpPort(), QStringLiteral("load/a"), 2000);
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(20000));
    const QString text = QString::fromUtf8(p->readAllStandardOutput());
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    // The reported count carries a thousands separator: 2000 is printed as 2,000.
    EXPECT_TRUE(text.endsWith(QStringLiteral("Stopped (interrupted): 2,000 messages in ") + out + QStringLiteral("\n"))) << text.toStdString();
    // Hidden files are listed too, so a leftover temporary file beside the recording would fail
    // the comparison.
    EXPECT_EQ(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("run.mqttrec")});
    // Counts again from the finished file, independent of what the program printed.
    EXPECT_EQ(messagesIn(out), 2000);

}

TEST_F(CliProgram, AnEmptyRecordingsFolderIsTheDefaultAndNoNameMakesAHiddenFile) {
    Home home(broker.tcpPort(), QString());
    // Where an empty recordingsFolder setting leads: below this Home's HOME, as no
    // XDG_DOCUMENTS_DIR is passed on.
    const QString folder = home.dir.filePath(QStringLiteral("Documents/Ombrix/Recordings"));
    const Home::Run empty = home.run({QStringLiteral("recordings"), QStringLiteral("list")});
    // Nothing has created the folder at this point, and listing it is still a success.
    EXPECT_EQ(empty.code, 0) << empty.err.toStdString();
    EXPECT_EQ(empty.out, QStringLiteral("There are no recordings in ") + folder + QStringLiteral(".\n"));

    const Home::Run recorded = home.run({QStringLiteral("record"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
                                         QStringLiteral("a/#"), QStringLiteral("--name"), QStringLiteral("../../x"),
                                         QStringLiteral("--duration"), QStringLiteral("1s")});
    EXPECT_EQ(recorded.code, 0) << recorded.err.toStdString();
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 1) << recorded.out.toStdString();
    // The leading dot and both slashes of "../../x" turn into underscores while the other dots
    // stay, which gives "_._.._x". The file is thus neither hidden nor placed outside the folder.
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("_._.._x 20"))) << files.first().toStdString();
    EXPECT_TRUE(recorded.out.endsWith(QStringLiteral(" messages in ") + folder + QLatin1Char('/') + files.first() + QLatin1Char('\n')))
        << recorded.out.toStdString();
    EXPECT_TRUE(QDir(QStringLiteral("/")).entryList({QStringLiteral("*.mqttrec")}, QDir::Files | QDir::Hidden).isEmpty());
    const Home::Run listed = home.run({QStringLiteral("recordings"), QStringLiteral("list")});
    // The list shows the name as it was typed; only the file name was altered.
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("../../x  "))) << listed.out.toStdString();
}

// Runs the program as the user "nobody", for whom the root's files are read
// only whatever the medium: as root, a file's mode does not stop a write.
TEST_F(CliProgram, ARecordingTheUserCannotWriteListsShowsExportsAndReplays) {
    // Only root may switch to another user, so the test is skipped elsewhere instead of failing.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    }
    // The group is changed and the supplementary groups are cleared as well, because root's groups
    // could otherwise still grant access.
    const QStringList asNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")};
    QTemporaryDir recordings;
    editor_test::TempLibrary lib;
    Content content;
    content.durationMicros = 2'000'000;
    // Twenty messages 100'000 µs apart put the last at 1'900'000, inside the duration of
    // 2'000'000.
    for (int i = 0; i < 20; ++i) content.entries.push_back(msgEntry(i * 100'000, QStringLiteral("ro/a"), QByteArray::number(i)));
    const RecordingInfo finished = lib.write(QStringLiteral("Finished"), content);
    const RecordingInfo crashed = lib.write(QStringLiteral("Crashed"), content);
    const QString finishedPath = recordings.filePath(QStringLiteral("finished.mqttrec"));
    const QString crashedPath = recordings.filePath(QStringLiteral("crashed.mqttrec"));
    ASSERT_TRUE(QFile::copy(lib.dir.filePath(finished.file), finishedPath));
    ASSERT_TRUE(QFile::copy(lib.dir.filePath(crashed.file), crashedPath));
    {
        auto reader = runTask(lib.library->openReader(crashed.file));
        // The footer's position is read from the intact original, and the reader is closed before
        // the copy is cut.
        const qint64 footer = *reader->footerPosition();
        runTask(reader->close());
        QFile cut(crashedPath);
        // Cutting the copy where the footer begins keeps all the entries but removes the ending,
        // as if the recorder had died before finishing.
        ASSERT_TRUE(cut.resize(footer));
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        // Comes after the resize, which would set the modification time back to now. QFile changes
        // file times only on an open file, hence the open above.
        ASSERT_TRUE(cut.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    // Owned by root: nobody may read the folder and the files, not write them.
    ::chmod(QFile::encodeName(recordings.path()).constData(), 0755);
    ::chmod(QFile::encodeName(finishedPath).constData(), 0444);
    ::chmod(QFile::encodeName(crashedPath).constData(), 0444);
    // QTemporaryDir gives access to its owner alone. The chmod calls that follow open this home to
    // nobody, who has to read the preferences and write the export into it.
    Home home(broker.tcpPort(), recordings.path());
    ::chmod(QFile::encodeName(home.dir.path()).constData(), 0777);
    QDir().mkpath(home.dir.filePath(QStringLiteral("config/Ombrix")));
    ::chmod(QFile::encodeName(home.dir.filePath(QStringLiteral("config"))).constData(), 0777);
    ::chmod(QFile::encodeName(home.dir.filePath(QStringLiteral("config/Ombrix"))).constData(), 0777);
    ::chmod(QFile::encodeName(home.dir.filePath(QStringLiteral("config/Ombrix/Ombrix.conf"))).constData(), 0666);
    // Taken before the first run, so that the comparison at the end covers all the commands
    // together.
    const QByteArray before = [&] {
        QFile f(crashedPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    const Home::Run list = home.run({QStringLiteral("recordings"), QStringLiteral("list")}, asNobody);
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("Finished  "))) << list.out.toStdString();
    // A single line means the unfinished recording is not listed on standard output.
    EXPECT_EQ(list.out.count(QLatin1Char('\n')), 1) << list.out.toStdString();

    const Home::Run show = home.run({QStringLiteral("recordings"), QStringLiteral("show"), finishedPath, QStringLiteral("--gaps")}, asNobody);
    EXPECT_EQ(show.code, 0) << show.err.toStdString();
    EXPECT_TRUE(show.out.contains(QStringLiteral("\nFile      ") + finishedPath + QLatin1Char('\n'))) << show.out.toStdString();

    const QString exported = home.dir.filePath(QStringLiteral("out.jsonl"));
    const Home::Run exportRun =
        home.run({QStringLiteral("recordings"), QStringLiteral("export"), finishedPath, QStringLiteral("--out"), exported}, asNobody);
    EXPECT_EQ(exportRun.code, 0) << exportRun.err.toStdString();
    EXPECT_EQ(exportRun.out, QStringLiteral("Exported 20 messages to ") + exported + QLatin1Char('\n'));

    // The subscriber leaves after 20 messages (-C) or after 20 seconds (-W), so a short replay
    // shows up as a low count, not a hang. Payloads are plain numbers, so one printed line is one
    // message.
    std::unique_ptr<QProcess> sub(broker.startClient(QStringLiteral("mosquitto_sub"),
                                                     {"-v", "-i", "ro-sub", "-t", "ro/#", "-C", "20", "-W", "20"}));
    // The replay may start only once the subscription is confirmed, or its first messages would
    // pass unseen.
    ASSERT_TRUE(broker.waitForSubacks(QStringLiteral("ro-sub")));
    const Home::Run replay = home.run({QStringLiteral("replay"), finishedPath, QStringLiteral("-p"), QStringLiteral("Plant"),
                                       QStringLiteral("--speed"), QStringLiteral("max")},
                                      asNobody);
    EXPECT_EQ(replay.code, 0) << replay.out.toStdString() << replay.err.toStdString();
    ASSERT_TRUE(sub->waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(sub->readAllStandardOutput()).count(QLatin1Char('\n')), 20);

    // An unfinished one would need a change to the file to be recovered.
    const Home::Run unfinished = home.run({QStringLiteral("recordings"), QStringLiteral("show"), crashedPath}, asNobody);
    EXPECT_EQ(unfinished.code, 3);
    // Only the beginning is compared, which leaves room for further text after the system's
    // reason.
    EXPECT_TRUE(unfinished.err.startsWith(crashedPath + QStringLiteral(" is unfinished and cannot be recovered here, as that changes "
                                                                      "the file: Cannot open ") +
                                          crashedPath + QStringLiteral(": Permission denied")))
        << unfinished.err.toStdString();
    QFile after(crashedPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The refused recovery must not have altered a byte.
    EXPECT_EQ(after.readAll(), before);
}

// The doc commands read the local store and never write it.
TEST_F(CliProgram, DocCommandsLeaveTheLocalStoreByteIdentical) {
    Home home(broker.tcpPort(), QString());
    QFile conf(home.dir.filePath(QStringLiteral("config/Ombrix/Ombrix.conf")));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray before = conf.readAll();
    // Closed so that the loop can open it again and read from the start; opening a QFile that is
    // already open fails.
    conf.close();
    // Each entry pairs the arguments with the expected exit code. The relative --out names land in
    // the temporary home, which is the working directory, and --duration ends the commands that
    // listen to the broker.
    const std::vector<std::pair<QStringList, int>> runs{
        {{QStringLiteral("doc"), QStringLiteral("export"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("--format"),
          QStringLiteral("asyncapi-yaml"), QStringLiteral("--out"), QStringLiteral("e.yaml")},
         0},
        {{QStringLiteral("doc"), QStringLiteral("import"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("--preset"),
          QStringLiteral("vda5050-v2"), QStringLiteral("--out"), QStringLiteral("v.json"), QStringLiteral("--replace")},
         0},
        {{QStringLiteral("doc"), QStringLiteral("discover"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
          QStringLiteral("#"), QStringLiteral("--duration"), QStringLiteral("1s"), QStringLiteral("--out"), QStringLiteral("d.yaml")},
         0},
        {{QStringLiteral("doc"), QStringLiteral("check"), QStringLiteral("-p"), QStringLiteral("Plant"), QStringLiteral("-t"),
          QStringLiteral("#"), QStringLiteral("--duration"), QStringLiteral("1s")},
         0},
    };
    for (const auto& [arguments, code] : runs) {
        const Home::Run r = home.run(arguments);
        EXPECT_EQ(r.code, code) << arguments.join(' ').toStdString() << r.err.toStdString();
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        // Compared after each run, so a failure names the command that changed the store.
        EXPECT_EQ(conf.readAll(), before) << arguments.join(' ').toStdString();
        conf.close();
    }
}

}  // namespace cli_program_test
