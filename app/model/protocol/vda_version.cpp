#include "app/model/protocol/vda_version.h"

QString VdaVersion::versionString() const {
    return _value == v2 ? QStringLiteral("2.1.0") : QStringLiteral("3.0.0");
}

QString VdaVersion::topicLevel() const { return _value == v2 ? QStringLiteral("v2") : QStringLiteral("v3"); }

std::optional<VdaVersion> VdaVersion::parse(std::optional<QStringView> text) {
    QStringView rest = text.value_or(QStringView());
    const qsizetype dot = rest.indexOf(u'.');
    if (dot >= 0) rest = rest.left(dot);
    rest = rest.trimmed();
    if (rest.startsWith(u'v')) rest = rest.mid(1);
    // An optional sign, then decimal digits only (no white space, no "0x").
    // Only the comparison with 3 matters, so any count of digits is read.
    bool negative = false;
    if (!rest.isEmpty() && (rest[0] == u'+' || rest[0] == u'-')) {
        negative = rest[0] == u'-';
        rest = rest.mid(1);
    }
    if (rest.isEmpty()) return std::nullopt;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    while (rest.size() > 1 && rest[0] == u'0') rest = rest.mid(1);
    if (negative) return VdaVersion(v2);
    if (rest.size() > 1) return VdaVersion(v3);
    return VdaVersion(rest[0] >= u'3' ? v3 : v2);
}
