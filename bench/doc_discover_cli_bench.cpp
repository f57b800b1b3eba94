// `ombrix --cli doc discover --from-recording` as a user runs it: the built
// program, its default settings and output, process start included, on a
// recording of 1,000,000 messages over 10,000 topics with 100-byte JSON
// payloads, the result applied and written with --out (target: under 5 s
// wall). Prints the wall time, CPU time and the process's resident peak; a
// second row does the same with --no-templates (every topic its own
// channel, no target).
//
//   doc_discover_cli_bench [path/to/ombrix] [folder] [--runs N]
//
// The project "Bench" (no documentation yet) and the recordings folder live
// in a local store of its own (HOME and XDG_CONFIG_HOME in a new folder below
// `folder`, default the system's temporary folder), deleted at the end. Each
// run must end with 0, print the result line with every message and topic
// counted, and write a documentation whose channels cover every topic of the
// recording (a templated address matches a topic level by level, each
// parameter by its pattern) and whose observed messages add up to all of the
// recording's; the benchmark exits 1 on any failure or a missed target.

#include "app/common/utils/json_text_parser.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "bench_recording.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using test_support::runTask;

namespace {

constexpr qint64 kMessages = 1'000'000;
constexpr int kTopics = 10'000;
constexpr double kTargetSeconds = 5.0;

struct RunFigures {
    bool ok = false;
    QString failure;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long long peakKb = 0;
};

// The local store the program reads: the project "Bench" and the recordings
// folder, in Qt's settings quoting.
bool writeLocalStore(const QString& configFolder, const QString& recordingsFolder) {
    const ordered_json project{{"id", "bench"},
                               {"name", "Bench"},
                               {"mqttSettings", {{"hostname", "127.0.0.1"}, {"clientId", "ombrix-bench"}, {"port", 1883}}},
                               {"topicSubscriptions", ordered_json::array()},
                               {"topicColors", ordered_json::object()},
                               {"recentTopics", ordered_json::array()},
                               {"lastUsed", nullptr}};
    const ordered_json document{{"projects", {{"Bench", project}}}, {"recordingsFolder", recordingsFolder}};
    QString text = QString::fromStdString(document.dump());
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QString path = configFolder + QStringLiteral("/Ombrix/Ombrix.conf");
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write("[General]\nlocalstore=\"" + text.toUtf8() + "\"\n") > 0;
}

// Runs the program with its standard output and error in files and returns
// its wait status, wall time and resource use; -1 when it could not start.
int spawn(const QString& program, const QStringList& arguments, const QString& home, const QString& outPath, const QString& errPath,
          double& wallSeconds, rusage& usage) {
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments) args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    static const std::vector<std::string> dropped{"HOME=", "XDG_CONFIG_HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DOCUMENTS_DIR="};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(dropped.begin(), dropped.end(), [&](const std::string& d) { return entry.rfind(d, 0) == 0; })) {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + home.toStdString());
    env.push_back("XDG_CONFIG_HOME=" + (home + QStringLiteral("/config")).toStdString());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outPath.toStdString();
    const std::string err = errPath.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    return status;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty when the written documentation covers every topic and every message.
QString checkCoverage(const QByteArray& written, const std::vector<QString>& topics) {
    const std::optional<ordered_json> document = JsonTextParser::parse(std::string_view(written.constData(), written.size()));
    if (!document || !document->is_object()) return QStringLiteral("the written file is no JSON object");
    const auto channels = document->find("channels");
    if (channels == document->end() || !channels->is_object()) return QStringLiteral("the written file has no channels");
    QSet<QString> addresses;
    std::vector<QRegularExpression> templates;
    qint64 observed = 0;
    static const QRegularExpression parameter(QStringLiteral("\\{([^{}]+)\\}"));
    for (const auto& [key, channel] : channels->items()) {
        const QString address = QString::fromStdString(channel.value("address", std::string()));
        if (const auto facts = channel.find("x-ombrix-observed"); facts != channel.end() && facts->is_object()) {
            observed += facts->value("messages", qint64(0));
        }
        if (!address.contains(QLatin1Char('{'))) {
            addresses.insert(address);
            continue;
        }
        const ordered_json parameters = channel.value("parameters", ordered_json::object());
        QString pattern = QStringLiteral("^");
        qsizetype at = 0;
        for (auto it = parameter.globalMatch(address); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(address.mid(at, m.capturedStart() - at));
            const std::string name = m.captured(1).toStdString();
            std::string own;
            if (parameters.contains(name) && parameters[name].is_object()) own = parameters[name].value("x-ombrix-pattern", std::string());
            // One topic level, held to the parameter's own pattern where it has one.
            pattern += own.empty() ? QStringLiteral("[^/]+") : QStringLiteral("(?=[^/]+(?:/|$))(?:%1)").arg(QString::fromStdString(own));
            at = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(address.mid(at)) + QStringLiteral("$");
        templates.emplace_back(pattern);
        if (!templates.back().isValid()) return QStringLiteral("the address %1 gives no pattern").arg(address);
    }
    qint64 missing = 0;
    QString firstMissing;
    for (const QString& topic : topics) {
        if (addresses.contains(topic)) continue;
        const bool matched =
            std::any_of(templates.begin(), templates.end(), [&](const QRegularExpression& t) { return t.match(topic).hasMatch(); });
        if (matched) continue;
        if (missing++ == 0) firstMissing = topic;
    }
    if (missing > 0) {
        return QStringLiteral("%1 of %2 topics have no channel (the first: %3)").arg(missing).arg(topics.size()).arg(firstMissing);
    }
    if (observed != kMessages) return QStringLiteral("the channels observed %1 of %2 messages").arg(observed).arg(kMessages);
    return QString();
}

RunFigures runOnce(const QString& program, const QString& home, const QString& recording, bool templates,
                   const std::vector<QString>& topics) {
    RunFigures f;
    const QString written = home + (templates ? QStringLiteral("/discovered.json") : QStringLiteral("/discovered-flat.json"));
    QFile::remove(written);
    QStringList arguments{QStringLiteral("--cli"), QStringLiteral("doc"),   QStringLiteral("discover"), QStringLiteral("-p"),
                          QStringLiteral("Bench"), QStringLiteral("-t"),    QStringLiteral("#"),        QStringLiteral("--from-recording"),
                          recording,               QStringLiteral("--out"), written};
    if (!templates) arguments << QStringLiteral("--no-templates");
    const QString outPath = home + QStringLiteral("/stdout.txt");
    const QString errPath = home + QStringLiteral("/stderr.txt");
    rusage usage{};
    const int status = spawn(program, arguments, home, outPath, errPath, f.wallSeconds, usage);
    const QByteArray out = readAll(outPath);
    if (status < 0) {
        f.failure = QStringLiteral("could not start ") + program;
        return f;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        f.failure = (WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                         : QStringLiteral("exit %1").arg(WEXITSTATUS(status))) +
                    QStringLiteral(": ") + QString::fromUtf8(out.right(300) + readAll(errPath).right(300));
        return f;
    }
    f.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.peakKb = usage.ru_maxrss;
    if (!out.contains("1,000,000 messages on 10,000 topics: ")) {
        f.failure = QStringLiteral("no result line with every message and topic: ") + QString::fromUtf8(out.right(400));
        return f;
    }
    f.failure = checkCoverage(readAll(written), topics);
    f.ok = f.failure.isEmpty();
    return f;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    int runs = 3;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < args.size()) {
        runs = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    const QString program = args.size() > 1 ? args.at(1) : QStringLiteral(OMBRIX_BINARY);
    QTemporaryDir root(args.size() > 2 ? args.at(2) + QStringLiteral("/doc-discover-XXXXXX") : QString());
    if (!root.isValid()) {
        std::printf("FAILED: no temporary folder\n");
        return 1;
    }
    const QString home = root.path();
    const QString recordings = root.filePath(QStringLiteral("recordings"));
    QDir().mkpath(recordings);
    if (!writeLocalStore(root.filePath(QStringLiteral("config")), recordings)) {
        std::printf("FAILED: cannot write the local store\n");
        return 1;
    }

    RecordingLibrary library(std::make_unique<FolderRecordingStore>(recordings));
    const RecordingInfo info = runTask(
        writeDiscoveryRecording(library, QStringLiteral("Discovery bench"), DateTime::local(2024, 6, 1, 12), kMessages, kTopics),
        600'000);
    const QString recording = recordings + QLatin1Char('/') + info.file;
    std::vector<QString> topics;
    for (int t = 0; t < kTopics; ++t) topics.push_back(QStringLiteral("site/%1/dev/%2/data").arg(t / 100).arg(t));
    std::printf("recording: %lld messages over %d topics, 100-byte JSON payloads, %.1f MiB\n", (long long)kMessages, kTopics,
                double(QFileInfo(recording).size()) / 1048576.0);

    bool ok = true;
    for (const bool templates : {true, false}) {
        std::vector<double> walls;
        std::vector<double> cpus;
        long long peakKb = 0;
        for (int r = 0; r < runs; ++r) {
            const RunFigures f = runOnce(program, home, recording, templates, topics);
            if (!f.ok) {
                std::printf("FAILED: doc discover%s: %s\n", templates ? "" : " --no-templates", qPrintable(f.failure));
                return 1;
            }
            walls.push_back(f.wallSeconds);
            cpus.push_back(f.cpuSeconds);
            peakKb = std::max(peakKb, f.peakKb);
        }
        const double wall = median(walls);
        const bool met = wall < kTargetSeconds;
        if (templates) ok = ok && met;
        std::printf("ombrix --cli doc discover -t '#' --from-recording R --out d.json%s, %d runs: wall median %.2f s, max %.2f s%s; "
                    "CPU median %.2f s; resident peak %.1f MiB\n",
                    templates ? "" : " --no-templates", runs, wall, *std::max_element(walls.begin(), walls.end()),
                    templates ? (met ? " (target < 5 s: met)" : " (target < 5 s: MISSED)") : " (no target)", median(cpus),
                    double(peakKb) / 1024.0);
    }
    return ok ? 0 : 1;
}
