/*
 * Expands and checks the instance and device placeholders in topics and other texts. One pattern
 * serves resolving, the subscription filter and the width check, so they agree on what an instance
 * placeholder is. The number is always expanded before the device name goes in, so a device name
 * holding "{n}" stays as it is written.
 */
#include "app/simulator/engine/placeholders.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kDevice = QStringLiteral("{device}");

const QRegularExpression& instancePattern() {
    // The width is captured without its colon: "{n:4}" captures "4", while "{n}" captures nothing,
    // which widthOf reports as -1.
    static const QRegularExpression pattern(QStringLiteral("\\{n(?::(\\d+))?\\}"));
    return pattern;
}

// The width a {n:W} asks for; a width too large to read counts as more than
// the limit. -1 when the placeholder has none.
qint64 widthOf(const QRegularExpressionMatch& match) {
    if (!match.hasCaptured(1)) return -1;
    bool ok = false;
    const qint64 width = match.capturedView(1).toLongLong(&ok);
    return ok ? width : std::numeric_limits<qint64>::max();
}

}  // namespace

QString Placeholders::resolve(const QString& text, const QString& deviceName, qint64 instance) {
    QString out;
    if (text.contains(QLatin1Char('{'))) {
        const QString number = QString::number(instance);
        out.reserve(text.size() + 8);
        qsizetype last = 0;
        auto it = instancePattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(text).mid(last, m.capturedStart() - last);
            // A width beyond the limit is cut to 12 here rather than refused, which bounds the
            // padding; hasTooWideInstance is what reports it. Instance 7 in "{n:4}" gets three
            // zeros and becomes "0007", and a width of -1 adds none.
            const qint64 width = std::min<qint64>(widthOf(m), kMaxWidth);
            if (width > number.size()) out += QString(qsizetype(width - number.size()), QLatin1Char('0'));
            out += number;
            last = m.capturedEnd();
        }
        out += QStringView(text).mid(last);
    } else {
        // Both kinds of placeholder start with a brace, so a text without one is returned
        // unchanged.
        return text;
    }
    if (out.contains(kDevice)) {
        // One pass from the left, so that a name holding "{device}" is not
        // expanded again.
        const QString safe = sanitizeDeviceName(deviceName);
        QString done;
        qsizetype from = 0;
        for (qsizetype at = out.indexOf(kDevice); at >= 0; at = out.indexOf(kDevice, from)) {
            done += QStringView(out).mid(from, at - from);
            done += safe;
            from = at + kDevice.size();
        }
        done += QStringView(out).mid(from);
        return done;
    }
    return out;
}

QString Placeholders::sanitizeDeviceName(const QString& deviceName) {
    QString out = deviceName;
    for (QChar& c : out) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#')) c = QLatin1Char('_');
    }
    return out;
}

QString Placeholders::toSubscription(const QString& topic, const QString& deviceName) {
    QStringList levels = topic.split(QLatin1Char('/'));
    for (QString& level : levels) {
        // In MQTT a "+" must fill a whole level, so the text around the placeholder goes too:
        // "line/pump{n}/temp" becomes "line/+/temp".
        if (containsInstance(level)) level = QStringLiteral("+");
    }
    QString joined = levels.join(QLatin1Char('/'));
    return joined.replace(kDevice, sanitizeDeviceName(deviceName));
}

bool Placeholders::containsInstance(const QString& text) {
    return text.contains(QLatin1Char('{')) && instancePattern().match(text).hasMatch();
}

bool Placeholders::hasTooWideInstance(const QString& text) {
    if (!text.contains(QLatin1Char('{'))) return false;
    auto it = instancePattern().globalMatch(text);
    while (it.hasNext()) {
        if (widthOf(it.next()) > kMaxWidth) return true;
    }
    return false;
}
