/*
 * Turns the options of an edit into a list of steps and runs them one after the other through a
 * RecordingEditor. The order is fixed by the code, not by the command line: trim, choice of
 * topics, renaming, anonymizing. Every step takes the recording the step before it produced and
 * gives back a new one, and the ones in between are deleted once used. All options are parsed
 * before the first step runs, so a mistake in them costs no half-done recording. At the end the
 * source is read through once more, because its damage decides the exit code.
 */
#include "app/cli/commands/recordings_edit_command.h"
#include "app/common/utils/cli_echo.h"

#include "app/cli/cli_format.h"
#include "app/cli/commands/recording_text.h"
#include "app/common/utils/duration_parser.h"
#include "vlm_kit/src/service/errors.h"
#include "app/model/recording/topic_remap.h"
#include "app/cli/cli_exception.h"
#include "app/recorder/tools/anonymize_rule.h"
#include "app/recorder/tools/recording_editor.h"

#include <QFile>
#include <QSet>
#include <functional>
#include <vector>

namespace {

// The rules of a rules file; every fault is reported before anything is
// written. A file without any rule is refused as well: it would only copy
// the recording under a name that claims it was anonymized.
QList<AnonymizeRule> readRules(const QString& path) {
    // Any failure to open the file, not just a missing one, ends with the notFound code; the text
    // of errorString tells the cases apart.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CliException(CliExitCode::notFound, QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    }
    const QString text = QString::fromUtf8(file.readAll());
    QList<AnonymizeRule> rules;
    // Text that cannot be decoded and a decoded rule with a bad field both end as invalid, but the
    // second message can name the rule by its topic filter.
    try {
        rules = AnonymizeRule::decodeList(text);
    } catch (const FormatException& e) {
        throw CliException(CliExitCode::invalid, path + QStringLiteral(": ") + e.message());
    }
    for (const AnonymizeRule& rule : rules) {
        // problem() is empty for a usable rule and otherwise names the faulty field, which goes
        // straight into the message. The first faulty rule ends the check.
        if (const std::optional<QString> problem = rule.problem()) {
            throw CliException(CliExitCode::invalid, path + QStringLiteral(": the rule for ") + rule.topicFilter +
                                                         QStringLiteral(" has no valid ") + *problem + QLatin1Char('.'));
        }
    }
    if (rules.isEmpty()) throw CliException(CliExitCode::invalid, path + QStringLiteral(": the file holds no rule."));
    return rules;
}

}  // namespace

RecordingsEditCommand::RecordingsEditCommand(CliContext& context)
    : CliCommand(context, QStringLiteral("edit"),
                 QStringLiteral("Write a new recording: trimmed, with fewer or renamed topics, or anonymized.") +
                     RecordingText::kDamagedHelp),
      _recordings(*this) {
    CliArgParser& p = argParser();
    p.addOption(QStringLiteral("from"), QString(), QStringLiteral("Trim: start of the range as an offset."));
    p.addOption(QStringLiteral("to"), QString(), QStringLiteral("Trim: end of the range as an offset."));
    p.addMultiOption(QStringLiteral("topic"), QStringLiteral("t"), QStringLiteral("Keep only these topics. Repeatable."));
    p.addMultiOption(QStringLiteral("exclude-topic"), QString(), QStringLiteral("Leave out these topics. Repeatable."));
    p.addMultiOption(QStringLiteral("rename"), QString(), QStringLiteral("Rename topics by prefix <from>=<to>. Repeatable."));
    p.addOption(QStringLiteral("anonymize"), QString(), QStringLiteral("JSON file with anonymize rules, as saved in the app."));
    p.addFlag(QStringLiteral("anonymize-properties"), QString(),
              QStringLiteral("Apply the whole payload rules to user properties too."), false, false);
    p.addOption(QStringLiteral("name"), QString(), QStringLiteral("Name of the new recording."));
    p.addFlag(QStringLiteral("keep-source"), QString(),
              QStringLiteral("Anonymize: keep the broker, client id and project name in the copy."), false, false);
}

QString RecordingsEditCommand::invocation() const { return QStringLiteral("ombrix recordings edit <recording> [options]"); }

QCoro::Task<int> RecordingsEditCommand::run() {
    const QString text = singleArgument(QStringLiteral("recording"));
    // The library is used by reference through found, so found has to stay alive until the last
    // use of library below.
    const FoundRecording found = co_await _recordings.findRecording(text);
    RecordingLibrary& library = *found.library;
    const CliArgResults& args = argResults();

    using Step = std::function<QCoro::Task<RecordingInfo>(RecordingEditor&, RecordingInfo)>;
    // Each step is a plain function that hands back the editor's task. What it captured lives in
    // this vector, which outlasts the loop that awaits the tasks.
    std::vector<Step> steps;

    const std::optional<QString> fromText = args.option(QStringLiteral("from"));
    const std::optional<QString> toText = args.option(QStringLiteral("to"));
    // One of the two options is enough for a trim; the other end then falls back to the start or
    // the end of the recording.
    if (fromText || toText) {
        // Wraps the parser's error so that the message names the option at fault. This happens
        // while the steps are built, not when the trim runs.
        auto offset = [this](const QString& value, const QString& name) -> std::optional<qint64> {
            try {
                return qint64(DurationParser::parse(value).count());
            } catch (const FormatException& e) {
                usageException(QStringLiteral("--") + name + QStringLiteral(": ") + e.message());
            }
        };
        const std::optional<qint64> from = fromText ? offset(*fromText, QStringLiteral("from")) : std::nullopt;
        const std::optional<qint64> to = toText ? offset(*toText, QStringLiteral("to")) : std::nullopt;
        steps.push_back([from, to](RecordingEditor& editor, RecordingInfo input) -> QCoro::Task<RecordingInfo> {
            // The default end is known only from the recording the step gets. With --from 1s alone
            // on a recording of 60,000,000 microseconds, the range is 1,000,000 to 60,000,000.
            const qint64 end = to ? *to : input.footer.durationMicros;
            return editor.trim(std::move(input), from.value_or(0), end);
        });
    }

    const QStringList kept = args.multiOption(QStringLiteral("topic"));
    const QStringList excluded = args.multiOption(QStringLiteral("exclude-topic"));
    if (!kept.isEmpty() || !excluded.isEmpty()) {
        steps.push_back([kept, excluded](RecordingEditor& editor, RecordingInfo input) -> QCoro::Task<RecordingInfo> {
            QSet<QString> topics;
            // Both options are compared with whole topic names, not as filters, and a name the
            // recording does not hold has no effect. Excluding wins over keeping: with topics a, b
            // and c, keeping a and b and excluding b leaves only a. As renaming comes later, the
            // names meant here are those of the source.
            for (const QString& topic : input.footer.topics) {
                if ((kept.isEmpty() || kept.contains(topic)) && !excluded.contains(topic)) topics.insert(topic);
            }
            return editor.keepTopics(std::move(input), std::move(topics));
        });
    }

    const QStringList renames = args.multiOption(QStringLiteral("rename"));
    if (!renames.isEmpty()) {
        QList<TopicRemap> remaps;
        for (const QString& value : renames) {
            // The first "=" splits the value, so "a=b=c" renames a to "b=c". Both a missing "="
            // (-1) and an empty left side (0) are refused; an empty right side is let through.
            const qsizetype at = value.indexOf(QLatin1Char('='));
            if (at <= 0) usageException(QStringLiteral("--rename must look like <from>=<to>."));
            remaps << TopicRemap{value.left(at), value.mid(at + 1)};
        }
        steps.push_back([remaps](RecordingEditor& editor, RecordingInfo input) -> QCoro::Task<RecordingInfo> {
            return editor.renameTopics(std::move(input), remaps);
        });
    }

    if (const std::optional<QString> rulesPath = args.option(QStringLiteral("anonymize"))) {
        // Read here and not inside the step, so that a bad rules file stops the command before an
        // earlier step has written anything.
        const QList<AnonymizeRule> rules = readRules(*rulesPath);
        const bool properties = args.flag(QStringLiteral("anonymize-properties"));
        // The last step: its file takes the new name at once, so the
        // source's name never shows in the anonymized copy's file name.
        const std::optional<QString> name = args.option(QStringLiteral("name"));
        const bool keepSource = args.flag(QStringLiteral("keep-source"));
        steps.push_back([rules, properties, name, keepSource](RecordingEditor& editor, RecordingInfo input) -> QCoro::Task<RecordingInfo> {
            return editor.anonymize(std::move(input), rules, properties, name, keepSource);
        });
    }

    // --name, --keep-source and --anonymize-properties add no step, so any of them alone ends here
    // too.
    if (steps.empty()) {
        usageException(QStringLiteral("Nothing to do: give --from/--to, --topic, --exclude-topic, --rename or --anonymize."));
    }

    RecordingEditor editor(library);
    RecordingInfo current = found.info;
    bool currentIsSource = true;
    // With --from and --rename, the trim turns the source into A and the renaming turns A into B.
    // The source is spared by currentIsSource, A is deleted once B exists, and B is left as
    // current.
    for (const Step& step : steps) {
        // The step gets its own copy of current, which is still needed on the next line to delete
        // it.
        RecordingInfo next = co_await step(editor, current);
        if (!currentIsSource) co_await library.deleteRecording(current);
        current = std::move(next);
        currentIsSource = false;
    }
    // Runs without an anonymize step get their name only here, on the last recording, so the ones
    // in between never carry it.
    if (const std::optional<QString> name = args.option(QStringLiteral("name"))) {
        RecordingLibrary::MetadataChange change;
        change.name = *name;
        current = co_await library.updateMetadata(current, change);
    }

    // The new recording holds what could be read of the source: a damaged
    // source is said, not passed off as whole.
    const RecordsCheck check = co_await RecordingText::checkAndClose(co_await library.open(found.info));

    ordered_json data = RecordingText::information(library, current);
    data["source"] = found.info.header.id;
    if (check.damage) data["damaged"] = RecordingText::damageData(check, found.info.footer.summary.messages);
    // The event carries the exit code as well, so a reader of the JSON output need not look at the
    // process.
    data["exitCode"] = toInt(check.damage ? CliExitCode::damaged : CliExitCode::ok);
    out().event(QStringLiteral("edited"), data,
                QStringLiteral("Wrote \"") + CliEcho::quoted(current.footer.name) + QStringLiteral("\" (") + current.header.id +
                    QStringLiteral("), ") + CliFormat::count(current.footer.summary.messages) + QStringLiteral(" messages"),
                OutputLevel::result);
    // Thrown only after the event: the new recording exists in spite of the damage, and the user
    // needs its id to find it.
    if (check.damage) {
        throw RecordingText::damaged(RecordingArguments::pathOf(library, found.info), check, found.info.footer.summary.messages);
    }
    co_return 0;
}
