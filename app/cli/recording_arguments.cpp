/*
 * Turns what a user types into a byte count or a recording. A text naming an existing .mqttrec
 * file is examined directly, in a library over its folder; anything else, including such a path
 * with no file behind it, is looked up in the context's library by id and then by name. Either way
 * the result pairs the recording with a shared pointer to its library, so the library lives as
 * long as the result is held. Failed lookups leave as exceptions that quote the typed text through
 * CliEcho.
 */
#include "app/cli/recording_arguments.h"

#include "app/common/utils/cli_echo.h"
#include "app/cli/cli_exception.h"
#include "app/recorder/storage/folder_recording_store.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

std::optional<qint64> RecordingArguments::sizeInBytes(const QString& text) {
    // A decimal point needs digits on both sides, so ".5" and "5." are refused, as is "-1". The
    // unit may be missing, which leaves the factor at 1.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*(b|kb|mb|gb)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QString unit = m.captured(2).toLower();
    double factor = 1;
    if (unit == QStringLiteral("kb")) factor = 1024.0;
    if (unit == QStringLiteral("mb")) factor = 1048576.0;
    if (unit == QStringLiteral("gb")) factor = 1073741824.0;
    // Rounded to whole bytes: "0.3kb" is 307.2 and gives 307, "1.5gb" gives 1610612736.
    const double bytes = std::round(m.captured(1).toDouble() * factor);
    // Tested before the cast, because converting a double outside the range of qint64 is
    // undefined; a very long row of digits can have become infinite.
    if (!std::isfinite(bytes) || bytes > double(kMaxBytes)) return std::nullopt;
    return qint64(bytes);
}

qint64 RecordingArguments::parseSize(const QString& text, const QString& name) const {
    const std::optional<qint64> bytes = sizeInBytes(text);
    // Relies on usageException not returning, since the empty optional would be dereferenced next.
    if (!bytes) _command.usageException(QStringLiteral("--%1: use e.g. 500MB, 1GB or 64KB.").arg(name));
    return *bytes;
}

// The text is taken by value because the coroutine reads it again after its awaits, when a
// caller's temporary could be gone.
QCoro::Task<FoundRecording> RecordingArguments::findRecording(QString text) const {
    const QFileInfo file(text);
    if (text.endsWith(QStringLiteral(".mqttrec"), Qt::CaseInsensitive) && file.exists()) {
        // A FIFO or a device would hold the command until something writes
        // to it: only regular files are read (the check of the open file
        // itself follows in the store).
        if (!file.isFile()) {
            throw CliException(CliExitCode::invalid,
                               QStringLiteral("%1 is not a regular file, so it cannot be a recording.").arg(CliEcho::quoted(text)));
        }
        // That file alone is read: the others of its folder, perhaps still
        // being written or copied, are left as they are.
        auto library = std::make_shared<RecordingLibrary>(std::make_unique<FolderRecordingStore>(file.absolutePath()));
        const RecordingLibrary::FileState state = co_await library->examine(file.fileName());
        switch (state.kind) {
        case RecordingLibrary::FileState::Kind::readable:
            co_return FoundRecording{library, *state.info};
        case RecordingLibrary::FileState::Kind::unfinished:
            throw CliException(
                CliExitCode::notFound,
                QStringLiteral("%1 looks unfinished: it was written to less than %2 s ago and may still be being written. "
                               "Once nothing has written to it for %2 s (from %3), it is recovered when it is next read.")
                    .arg(CliEcho::quoted(text))
                    .arg(RecordingLibrary::kIdleMicros / 1'000'000)
                    .arg(state.idleAt->toLocal().toQDateTime().toString(QStringLiteral("HH:mm:ss"))));
        case RecordingLibrary::FileState::Kind::unrecoverable:
            throw CliException(CliExitCode::notFound,
                               QStringLiteral("%1 is unfinished and cannot be recovered here, as that changes the file: %2")
                                   .arg(CliEcho::quoted(text), CliEcho::quoted(state.reason)));
        case RecordingLibrary::FileState::Kind::notARecording:
            break;
        }
        throw CliException(CliExitCode::notFound,
                           QStringLiteral("%1 is not a readable Ombrix recording.").arg(CliEcho::quoted(text)));
    }
    std::shared_ptr<RecordingLibrary> library = co_await _command.context().recordings();
    // The library is passed by reference; the shared pointer in this frame keeps it alive across
    // the await.
    RecordingInfo info = co_await findInLibrary(*library, text);
    co_return FoundRecording{library, std::move(info)};
}

QCoro::Task<RecordingInfo> RecordingArguments::findInLibrary(RecordingLibrary& library, QString text) {
    const QList<RecordingInfo> all = co_await library.list();
    // Ids are tried over the whole list before any name, so a recording named like another one's
    // id cannot hide it.
    for (const RecordingInfo& info : all) {
        if (info.header.id == text) co_return info;
    }
    QList<RecordingInfo> named;
    for (const RecordingInfo& info : all) {
        if (info.footer.name == text) named << info;
    }
    // Case is ignored only when no exact name exists: with "Run" and "run" stored, "run" finds the
    // second, while "RUN" matches both and is refused as ambiguous.
    if (named.isEmpty()) {
        for (const RecordingInfo& info : all) {
            if (info.footer.name.compare(text, Qt::CaseInsensitive) == 0) named << info;
        }
    }
    if (named.size() == 1) co_return named.first();
    if (named.isEmpty()) {
        const std::optional<QString> folder = library.location();
        throw CliException(CliExitCode::notFound,
                           QStringLiteral("Recording \"%1\" not found in %2. List them with \"recordings list\".")
                               .arg(CliEcho::quoted(text), folder ? *folder : QStringLiteral("the recordings library")));
    }
    // The ids are listed because the first loop matches them, so one can be typed in place of the
    // name.
    QStringList ids;
    for (const RecordingInfo& info : named) ids << info.header.id;
    throw CliException(CliExitCode::notFound,
                       QStringLiteral("The recording name \"%1\" is used more than once, use one of the ids: ")
                               .arg(CliEcho::quoted(text)) +
                           ids.join(QStringLiteral(", ")));
}

QString RecordingArguments::pathOf(const RecordingLibrary& library, const RecordingInfo& info) {
    const std::optional<QString> folder = library.location();
    return folder ? *folder + QLatin1Char('/') + info.file : info.file;
}
