#include "app/cli/recording_arguments.h"

#include "app/cli/cli_echo.h"
#include "app/cli/cli_exception.h"
#include "app/recorder/storage/folder_recording_store.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

std::optional<qint64> RecordingArguments::sizeInBytes(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*(b|kb|mb|gb)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QString unit = m.captured(2).toLower();
    double factor = 1;
    if (unit == QStringLiteral("kb")) factor = 1024.0;
    if (unit == QStringLiteral("mb")) factor = 1048576.0;
    if (unit == QStringLiteral("gb")) factor = 1073741824.0;
    const double bytes = std::round(m.captured(1).toDouble() * factor);
    if (!std::isfinite(bytes) || bytes > double(kMaxBytes)) return std::nullopt;
    return qint64(bytes);
}

qint64 RecordingArguments::parseSize(const QString& text, const QString& name) const {
    const std::optional<qint64> bytes = sizeInBytes(text);
    if (!bytes) _command.usageException(QStringLiteral("--%1: use e.g. 500MB, 1GB or 64KB.").arg(name));
    return *bytes;
}

QCoro::Task<FoundRecording> RecordingArguments::findRecording(QString text) const {
    const QFileInfo file(text);
    if (text.endsWith(QStringLiteral(".mqttrec"), Qt::CaseInsensitive) && file.exists()) {
        auto library = std::make_shared<RecordingLibrary>(std::make_unique<FolderRecordingStore>(file.absolutePath()));
        const QList<RecordingInfo> all = co_await library->list();
        for (const RecordingInfo& info : all) {
            if (info.file == file.fileName()) co_return FoundRecording{library, info};
        }
        throw CliException(CliExitCode::notFound,
                           QStringLiteral("%1 is not a readable Ombrix recording.").arg(CliEcho::quoted(text)));
    }
    std::shared_ptr<RecordingLibrary> library = co_await _command.context().recordings();
    RecordingInfo info = co_await findInLibrary(*library, text);
    co_return FoundRecording{library, std::move(info)};
}

QCoro::Task<RecordingInfo> RecordingArguments::findInLibrary(RecordingLibrary& library, QString text) {
    const QList<RecordingInfo> all = co_await library.list();
    for (const RecordingInfo& info : all) {
        if (info.header.id == text) co_return info;
    }
    QList<RecordingInfo> named;
    for (const RecordingInfo& info : all) {
        if (info.footer.name == text) named << info;
    }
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
