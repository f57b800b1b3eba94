// Template detection on one core: 100,000 flat siblings (dev/1 … dev/100000),
// 10,000 siblings each with a distinct subtree (the grouping compares each
// with the first member of every group so far), 100,000 topics five levels
// deep with ten branches per level, and topics twenty levels deep. Each case
// runs in a child process of its own, which prints its time and its peak
// resident memory; the program ends with 1 when a case gave a wrong result
// or missed its target.

#include "app/documentation/engine/template_detector.h"
#include "process_usage.h"

#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Case {
    const char* name;
    std::function<QStringList()> topics;
    std::function<bool(const std::vector<DetectedTopic>&)> check;
    double targetSeconds;  // 0: none
};

QStringList flat() {
    QStringList out;
    for (int i = 1; i <= 100000; ++i) out << QStringLiteral("dev/%1").arg(i);
    return out;
}

// Each sibling's subtree differs from every other's, so no two group.
QStringList distinctSubtrees() {
    QStringList out;
    for (int i = 0; i < 10000; ++i) out << QStringLiteral("s/n%1/leaf%1").arg(i);
    return out;
}

void tree(QStringList& out, const QString& prefix, int depth, int levels) {
    if (depth == levels) {
        out << prefix;
        return;
    }
    for (int b = 0; b < 10; ++b) tree(out, prefix + QStringLiteral("/b%1").arg(b), depth + 1, levels);
}

QStringList fiveDeep() {
    QStringList out;
    tree(out, QStringLiteral("plant"), 0, 5);
    return out;
}

// 20 levels: 10 branches at the top two levels, then one chain each.
QStringList twentyDeep() {
    QStringList out;
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 100; ++b) {
            QString t = QStringLiteral("deep/a%1/b%2").arg(a).arg(b);
            for (int l = 3; l < 20; ++l) t += QStringLiteral("/l%1").arg(l);
            out << t;
        }
    }
    return out;
}

}  // namespace

int main() {
    const std::vector<Case> cases{
        {"100,000 flat siblings", flat,
         [](const auto& r) { return r.size() == 1 && r[0].path == QStringLiteral("dev/{id}") && r[0].topics.size() == 100000; },
         1.0},
        {"10,000 siblings with distinct subtrees", distinctSubtrees, [](const auto& r) { return r.size() == 10000; }, 5.0},
        {"100,000 topics, 5 levels of 10 branches", fiveDeep, [](const auto& r) { return !r.empty(); }, 0},
        {"10,000 topics 20 levels deep", twentyDeep, [](const auto& r) { return !r.empty(); }, 0},
    };
    bool failed = false;
    for (const Case& c : cases) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const QStringList topics = c.topics();
            const long long before = processStatusKb("VmHWM");
            QElapsedTimer timer;
            timer.start();
            const auto result = TemplateDetector::detect(topics);
            const double seconds = timer.nsecsElapsed() / 1e9;
            const bool ok = c.check(result);
            const bool inTime = c.targetSeconds == 0 || seconds <= c.targetSeconds;
            std::printf("%-42s %8.3f s  %6zu results  peak %7.1f MiB (input %6.1f MiB)%s%s\n", c.name, seconds, result.size(),
                        processStatusKb("VmHWM") / 1024.0, before / 1024.0,
                        c.targetSeconds > 0 ? (inTime ? "" : "  MISSED the target") : "", ok ? "" : "  WRONG RESULT");
            if (c.targetSeconds > 0) std::printf("%42s target %.0f s\n", "", c.targetSeconds);
            std::fflush(stdout);
            _exit(ok && inTime ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    }
    return failed ? 1 : 0;
}
