#include "app/cli/recording_arguments.h"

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
