/*
 * Compares two recordings topic by topic and reports the result as text, as events and, on
 * request, as a JSON file. Both recordings are found first and the options checked, so bad input
 * ends the run before anything is copied. B is then imported into A's library as a temporary copy,
 * because the comparer works on a single library, and the copy is deleted again after the
 * comparison. Last, both originals are checked for damage, which decides the exit code ahead of
 * the comparison's own outcome.
 */
#include "app/cli/commands/recordings_compare_command.h"
#include "app/cli/commands/recording_text.h"
#include "app/common/utils/cli_echo.h"

#include "app/cli/cli_exception.h"
#include "app/common/utils/json_path.h"
#include "app/model/recording/topic_remap.h"
#include "app/recorder/tools/compare_options.h"
#include "app/recorder/tools/compare_result.h"
#include "app/recorder/tools/recording_comparer.h"

#include <QFile>
#include <cmath>
#include <exception>

namespace {

// B's whole file, read from its library's store; the file is closed in every case.
QCoro::Task<QByteArray> readWhole(RecordingLibrary& library, QString fileName) {
    // The name is taken by value because the coroutine can be suspended while it is still needed;
    // the library is a reference and has to live until the read is done.
    std::unique_ptr<RecordingFile> file = co_await library.store().openForReading(fileName);
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        const qint64 length = co_await file->length();
        bytes = co_await file->read(0, length);
    } catch (...) {
        // The exception is held until the file is closed, as co_await is not allowed in a catch
        // block.
        failure = std::current_exception();
    }
    co_await file->close();
    if (failure) std::rethrow_exception(failure);
    co_return bytes;
}

}  // namespace

RecordingsCompareCommand::RecordingsCompareCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("compare"),
                 QStringLiteral("Compare two recordings by topic. Exits with 8 when they differ.") + RecordingText::kDamagedHelp),
      _recordings(*this) {
    CliArgParser& p = argParser();
    p.addFlag(QStringLiteral("counts"), QString(), QStringLiteral("Compare the message counts per topic."), false, false);
    p.addFlag(QStringLiteral("payloads"), QString(), QStringLiteral("Compare the payloads per topic in order."), false, false);
    p.addFlag(QStringLiteral("timing"), QString(), QStringLiteral("Compare the median interval per topic."), false, false);
    p.addMultiOption(QStringLiteral("ignore"), QString(),
                     QStringLiteral("JSON path left out of the payload comparison, e.g. $.ts. Repeatable."));
    // The three tolerances are kept as text here and turned into numbers in run, which also
    // rejects those out of range.
    p.addOption(QStringLiteral("count-tolerance"), QString(), QStringLiteral("Percent."), {}, QStringLiteral("0"));
    p.addOption(QStringLiteral("number-tolerance"), QString(), QStringLiteral("Absolute, for numbers in payloads."), {},
                QStringLiteral("0"));
    p.addOption(QStringLiteral("timing-tolerance"), QString(), QStringLiteral("Percent."), {}, QStringLiteral("10"));
    p.addMultiOption(QStringLiteral("remap"), QString(),
                     QStringLiteral("Map topics of B onto A by prefix <from>=<to>. Repeatable."));
    p.addOption(QStringLiteral("report"), QString(), QStringLiteral("Write the result as JSON to this file."));
}

QString RecordingsCompareCommand::invocation() const {
    return QStringLiteral("ombrix recordings compare <a> <b> [options]");
}

QCoro::Task<int> RecordingsCompareCommand::run() {
    const CliArgResults& args = argResults();
    // The count has to be checked first, since the two lookups below read positions 0 and 1 of the
    // arguments.
    if (args.rest().size() != 2) usageException(QStringLiteral("Expected two recordings."));
    const FoundRecording a = co_await _recordings.findRecording(args.rest().at(0));
    const FoundRecording b = co_await _recordings.findRecording(args.rest().at(1));

    CompareOptions options;
    const bool counts = args.flag(QStringLiteral("counts"));
    const bool payloads = args.flag(QStringLiteral("payloads"));
    const bool timing = args.flag(QStringLiteral("timing"));
    // Without any of the three flags all comparisons are made; with --counts alone, payloads and
    // timing are left out.
    const bool all = !counts && !payloads && !timing;
    options.counts = all || counts;
    options.payloads = all || payloads;
    options.timing = all || timing;

    options.ignorePaths = args.multiOption(QStringLiteral("ignore"));
    for (const QString& path : options.ignorePaths) {
        // Paths are parsed here just to reject bad ones early; the options keep them as text.
        if (!JsonPath::tryParse(path)) {
            usageException(QStringLiteral("--ignore ") + path + QStringLiteral(" is no JSON path like $.a.b[0]."));
        }
    }
    for (const QString& value : args.multiOption(QStringLiteral("remap"))) {
        const qsizetype at = value.indexOf(QLatin1Char('='));
        // An index of -1 means there is no equals sign and 0 means the part before it is empty;
        // both are refused. The first sign splits, so "a=b=c" maps a to "b=c", and "a=" maps a to
        // an empty text.
        if (at <= 0) usageException(QStringLiteral("--remap must look like <from>=<to>."));
        options.remaps << TopicRemap{value.left(at), value.mid(at + 1)};
    }
    auto tolerance = [&](const QString& name) {
        bool ok = false;
        const double value = args.option(name).value_or(QStringLiteral("0")).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0) {
            usageException(QStringLiteral("--") + name + QStringLiteral(" must be a number from 0."));
        }
        return value;
    };
    options.countTolerance = tolerance(QStringLiteral("count-tolerance"));
    options.numberTolerance = tolerance(QStringLiteral("number-tolerance"));
    options.timingTolerance = tolerance(QStringLiteral("timing-tolerance"));

    RecordingLibrary& library = *a.library;
    const QByteArray bytes = co_await readWhole(*b.library, b.info.file);
    // The copy is made even when A and B come from the same library, so the deletion below removes
    // the copy and not B itself. From here on each path has to reach that deletion.
    const RecordingInfo copy = co_await library.importBytes(QStringLiteral("compare ") + b.info.file, bytes);
    CompareResult result;
    std::exception_ptr failure;
    try {
        RecordingComparer comparer(library);
        result = co_await comparer.compare(a.info, copy, options);
    } catch (...) {
        // A failed comparison must not leave the copy in A's library, so the exception waits until
        // the copy is deleted.
        failure = std::current_exception();
    }
    co_await library.deleteRecording(copy);
    if (failure) std::rethrow_exception(failure);

    for (const TopicComparison& topic : result.topics) {
        // Equal topics get no line or event of their own; they still count in the total printed at
        // the end.
        if (topic.status == TopicCompareStatus::equal) continue;
        // The status is padded to 10 characters so that the topics line up; a longer status would
        // not be cut.
        QString line = QStringLiteral("  ") + kTopicCompareStatusNames.name(topic.status).leftJustified(10) +
                       QLatin1Char(' ') + topic.topic + QStringLiteral("  messages ") + QString::number(topic.countA) +
                       QStringLiteral(" / ") + QString::number(topic.countB);
        if (topic.firstDifference) {
            // The index counts from 0 and the text from 1, so index 0 is printed as "message 1
            // differs".
            line += QStringLiteral(", message ") + QString::number(topic.firstDifference->index + 1) +
                    QStringLiteral(" differs");
            if (topic.firstDifference->path) line += QStringLiteral(" at ") + *topic.firstDifference->path;
        }
        out().event(QStringLiteral("difference"), topic.toJson(), line, OutputLevel::result);
    }

    if (const std::optional<QString> report = args.option(QStringLiteral("report"))) {
        QFile file(*report);
        const QByteArray json = QByteArray::fromStdString(result.toJson().dump(2));
        // QFile buffers its writes, so a full disk may show up only when flushing; hence the flush
        // is tested along with the opening and the number of bytes written. The report is written
        // before the damage checks, so it exists for damaged recordings too.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size() || !file.flush()) {
            throw CliException(CliExitCode::failure,
                               QStringLiteral("Cannot write ") + *report + QStringLiteral(": ") + file.errorString());
        }
    }

    const bool equal = result.isEqual();
    const qsizetype different = result.countOf(TopicCompareStatus::different);
    const qsizetype onlyInA = result.countOf(TopicCompareStatus::onlyInA);
    const qsizetype onlyInB = result.countOf(TopicCompareStatus::onlyInB);
    // What was compared is what could be read: a damaged side is said.
    const RecordsCheck checkA = co_await RecordingText::checkAndClose(co_await a.library->open(a.info));
    // The check opens B's original in its own library; the copy used for the comparison is already
    // gone.
    const RecordsCheck checkB = co_await RecordingText::checkAndClose(co_await b.library->open(b.info));
    const bool damaged = checkA.damage || checkB.damage;
    // Damage outranks the comparison: two recordings that compare equal still end with the damaged
    // code if either cannot be read to its end.
    const int code = damaged ? toInt(CliExitCode::damaged) : equal ? 0 : toInt(CliExitCode::mismatch);
    const QString nameA = CliEcho::quoted(a.info.footer.name);
    const QString nameB = CliEcho::quoted(b.info.footer.name);
    const QString text =
        equal ? QStringLiteral("\"%1\" and \"%2\" are equal (%3 topics).").arg(nameA, nameB, QString::number(result.topics.size()))
              : QStringLiteral("\"%1\" and \"%2\" differ: %3 topics different, %4 only in A, %5 only in B.")
                    .arg(nameA, nameB, QString::number(different), QString::number(onlyInA), QString::number(onlyInB));
    ordered_json data{{"equal", equal},
                      {"topics", result.topics.size()},
                      {"different", different},
                      {"onlyInA", onlyInA},
                      {"onlyInB", onlyInB}};
    // These keys are present just for a damaged side, so a reader of the JSON can test for the key
    // itself.
    if (checkA.damage) data["damagedA"] = RecordingText::damageData(checkA, a.info.footer.summary.messages);
    if (checkB.damage) data["damagedB"] = RecordingText::damageData(checkB, b.info.footer.summary.messages);
    data["exitCode"] = code;
    // The result goes out before any of the exceptions below, so a damaged recording still gets
    // its comparison printed.
    out().event(QStringLiteral("compared"), data, text, OutputLevel::result);
    // One exception can carry just one warning, so with both sides damaged A's is written here and
    // B's is thrown next.
    if (checkA.damage && checkB.damage) {
        // Both are said; the first in the event, the second as the error.
        out().error(RecordingText::damaged(RecordingArguments::pathOf(*a.library, a.info), checkA, a.info.footer.summary.messages)
                        .message());
    }
    if (checkB.damage) {
        throw RecordingText::damaged(RecordingArguments::pathOf(*b.library, b.info), checkB, b.info.footer.summary.messages);
    }
    // Reached with B undamaged, as the throw above has left the function otherwise.
    if (checkA.damage) {
        throw RecordingText::damaged(RecordingArguments::pathOf(*a.library, a.info), checkA, a.info.footer.summary.messages);
    }
    // With both damage cases gone, the code is 0 for equal recordings or the mismatch code.
    co_return code;
}
