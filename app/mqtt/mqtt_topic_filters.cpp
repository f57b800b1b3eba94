/*
 * Compares topics and filters level by level and keeps no state between calls. `matches`, `covers`
 * and `validateFilter` walk views through `Levels`, while `subscriptionMatch` first strips a share
 * prefix and then splits both texts into lists. `matches` and `covers` take a filter as given, so
 * "$share/g/a" is compared with "$share" as its first level unless the caller strips it.
 */
#include "app/mqtt/mqtt_topic_filters.h"

#include "app/common/utils/utf8_text.h"

#include <QStringList>

namespace MqttTopicFilters {
namespace {

const QString kSharePrefix = QStringLiteral("$share/");

// Walks the "/"-separated levels of a text without copying: an empty text is
// one empty level, and "a//b" has an empty level between its slashes.
class Levels {
public:
    explicit Levels(QStringView text) : _text(text) {}

    // Gives false once the last level was handed out, and `level` then keeps its old text. A
    // missing slash ends the walk, not the end of the text, so "a/" yields "a" and then an empty
    // level.
    bool next(QStringView& level) {
        if (_done) return false;
        const qsizetype slash = _text.indexOf(u'/', _pos);
        if (slash < 0) {
            level = _text.mid(_pos);
            _done = true;
        } else {
            level = _text.mid(_pos, slash - _pos);
            _pos = slash + 1;
        }
        return true;
    }

private:
    QStringView _text;
    qsizetype _pos = 0;
    bool _done = false;
};

bool startsWithWildcard(QStringView text) { return !text.isEmpty() && (text[0] == u'+' || text[0] == u'#'); }
bool startsWithDollar(QStringView text) { return !text.isEmpty() && text[0] == u'$'; }

bool isBlank(QStringView text) {
    for (const QChar c : text) {
        if (!Utf8Text::isWhitespace(c.unicode())) return false;
    }
    return true;
}

}  // namespace

bool matches(QStringView topic, QStringView filter) {
    if (startsWithDollar(topic) && startsWithWildcard(filter)) return false;
    Levels filterLevels(filter), topicLevels(topic);
    QStringView f, t;
    while (filterLevels.next(f)) {
        if (f == u"#") return true;
        if (!topicLevels.next(t)) return false;
        if (f == u"+") continue;
        if (f != t) return false;
    }
    // Topic levels left over mean no match: filter "a" does not match "a/b".
    return !topicLevels.next(t);
}

bool covers(QStringView a, QStringView b) {
    if (startsWithDollar(b) && startsWithWildcard(a)) return false;
    Levels aLevels(a), bLevels(b);
    QStringView al, bl;
    while (bLevels.next(bl)) {
        if (!aLevels.next(al)) return false;
        if (al == u"#") return true;
        if (bl == u"#") return false;
        if (al == u"+") continue;
        if (al != bl) return false;
    }
    if (!aLevels.next(al)) return true;
    // `b` has ended but `a` has not: only a single final "#" still covers it, so "a/#" covers "a"
    // and "a/b" does not.
    return al == u"#" && !aLevels.next(al);
}

std::optional<FilterIssue> validateFilter(QStringView filter) {
    if (isBlank(filter)) return FilterIssue::empty;
    // Comes before the wildcard checks, so "$share/g/a#" is reported as shared.
    if (filter.startsWith(u"$share/")) return FilterIssue::shared;
    if (filter.contains(QChar(u'\0'))) return FilterIssue::hasNull;
    Levels levels(filter);
    QStringView level;
    // Set by a "#" level; a further level is then an error, even the empty one in "a/#/".
    bool last = false;
    while (levels.next(level)) {
        // A "#" is only valid as the whole last level.
        if (last) return FilterIssue::wildcardPosition;
        if (level.contains(u'#')) {
            if (level != u"#") return FilterIssue::wildcardPosition;
            last = true;
        } else if (level.contains(u'+') && level != u"+") {
            return FilterIssue::wildcardPosition;
        }
    }
    return std::nullopt;
}

QString withoutSharePrefix(const QString& filter) {
    if (filter.startsWith(kSharePrefix)) {
        // The search starts behind the prefix, at index 7: in "$share/g1/a/+" it finds the slash
        // at 9 and the result starts at 10.
        const qsizetype slash = filter.indexOf(QLatin1Char('/'), kSharePrefix.size());
        if (slash >= 0) return filter.mid(slash + 1);
    }
    return filter;
}

int subscriptionMatch(const QString& topic, const QString& rawFilter) {
    const QString filter = withoutSharePrefix(rawFilter);
    if (topic == filter) return 2;
    const bool hasPlus = filter.contains(QLatin1Char('+'));
    // Unequal texts without a wildcard cannot match, which spares the split.
    if (!hasPlus && !filter.contains(QLatin1Char('#'))) return -1;

    const QStringList filterLevels = filter.split(QLatin1Char('/'));
    const QStringList topicLevels = topic.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < filterLevels.size(); ++i) {
        const QString& level = filterLevels[i];
        // Outranks an earlier "+": "+/#" gives 0, not 1, for "a/b".
        if (level == u"#") return 0;
        if (i >= topicLevels.size()) return -1;
        if (level == u"+") continue;
        if (level != topicLevels[i]) return -1;
    }
    if (topicLevels.size() > filterLevels.size()) return -1;
    return hasPlus ? 1 : 2;
}

}  // namespace MqttTopicFilters
