/*
 * Builds recording file names by cleaning the given name and then appending a local time stamp and
 * the extension, so "a/b" becomes "a_b 2024-05-01 093000.mqttrec".
 */
#include "app/recorder/storage/recording_names.h"

QString RecordingNames::cleanName(const QString& name) {
    QString cleaned = name;
    for (QChar& c : cleaned) {
        const char16_t u = c.unicode();
        if (u <= 0x1F || u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'/' || u == u'\\' || u == u'|' ||
            u == u'?' || u == u'*') {
            c = QLatin1Char('_');
        }
    }
    // Trimming follows the replacement, so a trailing tab has already become "_" and stays, while
    // trailing blanks go.
    cleaned = cleaned.trimmed();
    // The cut can leave a blank at the end.
    if (cleaned.size() > kMaxNameLength) cleaned = cleaned.left(kMaxNameLength).trimmed();
    if (cleaned.isEmpty()) return QStringLiteral("Recording");
    // A leading dot would hide the file ("../x" must not become ".._x").
    if (cleaned.startsWith(QLatin1Char('.'))) cleaned[0] = QLatin1Char('_');
    return cleaned;
}

QString RecordingNames::stampOf(const DateTime& time) {
    return time.toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
}

QString RecordingNames::fileNameFor(const QString& name, const DateTime& time) {
    return cleanName(name) + QLatin1Char(' ') + stampOf(time) + kExtension;
}
