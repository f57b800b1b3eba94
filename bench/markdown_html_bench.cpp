// The Markdown-to-HTML converter of documentation descriptions: a corpus of
// descriptions beside cmark (the CommonMark reference converter) on the same
// text in the same run, and 100 kB hostile lines, each of which must convert
// in well under 100 ms.
//
//   markdown_html_bench
//
// Prints processor times; fails (exit 1) when a conversion gives no output
// or cmark does not run.

#include "app/documentation/export/markdown_html.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Processor time of the calling thread in milliseconds. Time spent waiting, or used by other
// threads and processes, does not count, so only differences between two calls on the same thread
// mean anything.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// arg() puts i in place of every %1, so heading, text and manual link differ from one description
// to the next; {site} stays as literal text.
QString description(int i) {
    return QStringLiteral(
               "# Line %1 status\n\n"
               "The **status** of line %1, published by the _PLC_ every second. See "
               "[the manual](https://example.com/manual/%1) and [the site](topic:plant/{site}).\n\n"
               "- `state`: one of *on*, *off*, *fault*\n- `value`: temperature in °C, see https://example.com/units.\n"
               "1. first\n2) second\n\n> Quoted note with field_name_x and a <tag> & more.\n\n"
               "```json\n{\"value\": 21.5, \"state\": \"on\"}\n```\n")
        .arg(i);
}

// Gives every path a target made from its length alone, so a path of 12 characters becomes "#t12".
// This keeps link lookup out of the measured cost.
std::optional<QString> resolve(const QString& path) { return QStringLiteral("#t") + QString::number(path.size()); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // A corpus of 5,000 descriptions, converted one by one.
    std::vector<QString> corpus;
    QString all;
    for (int i = 0; i < 5000; ++i) {
        corpus.push_back(description(i));
        // The extra newline leaves a blank line after each closing code fence, before the next
        // description's heading.
        all += corpus.back() + QStringLiteral("\n");
    }
    // The corpus is complete by now, so building it is not measured.
    double start = cpuMs();
    qsizetype produced = 0;
    for (const QString& text : corpus) produced += MarkdownHtml::convert(text, resolve).size();
    const double oursMs = cpuMs() - start;
    if (produced == 0) return 1;

    QTemporaryFile file;
    if (!file.open()) return 1;
    file.write(all.toUtf8());
    // cmark opens the file by name from another process, so buffered text must be written out
    // first. The file object must also outlive that run, since its destructor removes the file.
    file.flush();
    QProcess cmark;
    // Python serves only as the meter: RUSAGE_CHILDREN covers the finished cmark process,
    // including its startup and file reading, but not the interpreter. check=True turns a cmark
    // failure into a non-zero exit code.
    cmark.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import resource, subprocess, sys\n"
                                "subprocess.run(['cmark', sys.argv[1]], stdout=subprocess.DEVNULL, check=True)\n"
                                "r = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
                                "print('%.1f' % ((r.ru_utime + r.ru_stime) * 1000))\n"),
                 file.fileName()});
    cmark.waitForFinished(120000);
    bool ok = false;
    const double cmarkMs = cmark.readAllStandardOutput().trimmed().toDouble(&ok);
    // Empty or non-numeric output leaves ok false, so a missing figure is caught here too.
    if (cmark.exitCode() != 0 || !ok) {
        std::fprintf(stderr, "cmark did not run: %s\n", cmark.readAllStandardError().constData());
        return 1;
    }

    std::printf("Markdown to HTML, 5,000 descriptions (%lld characters), processor time:\n", (long long)all.size());
    std::printf("  MarkdownHtml  %8.1f ms\n", oursMs);
    std::printf("  cmark         %8.1f ms  (one process over the same text)\n", cmarkMs);

    // Hostile lines of 100 kB.
    struct Hostile {
        const char* name;
        QString unit;
    };
    const Hostile hostile[] = {
        {"**a repeated", QStringLiteral("**a")}, {"**a and blank", QStringLiteral("**a ")},
        {"_ runs", QStringLiteral("_")},        {"_a and blank", QStringLiteral("_a ")},
        {"[ runs", QStringLiteral("[")},         {"[a]( runs", QStringLiteral("[a](")},
        {"` runs", QStringLiteral("`a")},        {"long URLs", QStringLiteral("http://x/") + QString(200, u'a') + QStringLiteral(")))) ")},
        {"URL punctuation", QStringLiteral("http://x/.,;:!?)")},
    };
    bool failed = false;
    std::printf("100 kB hostile lines, processor time (limit 100 ms):\n");
    for (const Hostile& h : hostile) {
        // Whole units only: "**a" repeats 33,333 times, giving 99,999 characters.
        const QString line = h.unit.repeated(100000 / h.unit.size());
        start = cpuMs();
        const QString out = MarkdownHtml::convert(line, resolve);
        const double ms = cpuMs() - start;
        std::printf("  %-16s %8.1f ms\n", h.name, ms);
        // A slow or empty result is only noted, so the remaining lines are still measured and
        // printed; reaching 100 ms also makes the exit code 1.
        if (out.isEmpty() || ms >= 100) failed = true;
    }
    return failed ? 1 : 0;
}
