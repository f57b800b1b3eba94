/*
 * Decides which topics a list of MQTT filters records, which filters are redundant and which one
 * gives a topic its colour. Topics and filters are compared level by level through `Levels`.
 * `matches` compares a topic with a filter and `covers` a filter with a filter; recording rests on
 * the first, normalizing on the second, and the choice of colour on both. No state is kept between
 * calls.
 */
#include "app/recorder/model/recorder_rules.h"

#include "app/common/utils/utf8_text.h"

namespace {

// Walks the "/"-separated levels of a text without copying: an empty text is
// one empty level, and "a//b" has an empty level between its slashes.
class Levels {
public:
    explicit Levels(QStringView text) : _text(text) {}

    // Gives the next level, or false once the last was given. `_done` is needed beside `_pos`
    // because a trailing slash leaves one more level due: "a/" gives "a", then an empty level,
    // then false.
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
    // A view, so the text must outlive the walk.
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

// "+" stands for exactly one level, which may be empty: "a/+" matches "a/" but not "a". "#" is
// tested before a topic level is taken, so "a/#" matches "a" itself as well as "a/b/c".
bool RecorderRules::matches(QStringView topic, QStringView filter) {
    // As MQTT rules, a leading wildcard does not reach topics that begin with "$": "#" misses
    // "$SYS/x", while "$SYS/#" matches it.
    if (startsWithDollar(topic) && startsWithWildcard(filter)) return false;
    Levels filterLevels(filter), topicLevels(topic);
    QStringView f, t;
    while (filterLevels.next(f)) {
        if (f == u"#") return true;
        if (!topicLevels.next(t)) return false;
        if (f == u"+") continue;
        if (f != t) return false;
    }
    // Levels left over in the topic mean no match: filter "a" against topic "a/b".
    return !topicLevels.next(t);
}

// True when `a` matches whatever `b` matches: "a/#" covers "a/+", but not the other way round.
bool RecorderRules::covers(QStringView a, QStringView b) {
    if (startsWithDollar(b) && startsWithWildcard(a)) return false;
    Levels aLevels(a), bLevels(b);
    QStringView al, bl;
    while (bLevels.next(bl)) {
        if (!aLevels.next(al)) return false;
        // Must come before the test of `bl`, or "#" would not cover "#".
        if (al == u"#") return true;
        if (bl == u"#") return false;
        if (al == u"+") continue;
        if (al != bl) return false;
    }
    // `b` has ended. `a` must have ended too, or have just a "#" left, since "a/#" also matches
    // "a".
    if (!aLevels.next(al)) return true;
    return al == u"#" && !aLevels.next(al);
}

// An exclude wins wherever it stands in the list, so a matching include cannot end the search
// early. With no filters nothing is recorded.
bool RecorderRules::isRecorded(QStringView topic, const std::vector<RecorderFilter>& filters) {
    bool recorded = false;
    for (const RecorderFilter& f : filters) {
        if (!matches(topic, f.filter)) continue;
        if (f.exclude) return false;
        recorded = true;
    }
    return recorded;
}

// Splits off the includes that another include makes redundant, each paired with the first filter
// found to cover it, which may itself be covered.
std::pair<std::vector<CoveredFilter>, std::vector<RecorderFilter>> RecorderRules::normalize(
    const std::vector<RecorderFilter>& filters) {
    std::vector<const RecorderFilter*> includes;
    for (const RecorderFilter& f : filters) {
        if (!f.exclude) includes.push_back(&f);
    }
    std::vector<CoveredFilter> covered;
    std::vector<RecorderFilter> used;
    for (std::size_t i = 0; i < includes.size(); ++i) {
        const RecorderFilter& q = *includes[i];
        const RecorderFilter* by = nullptr;
        for (std::size_t j = 0; j < includes.size() && !by; ++j) {
            if (j == i) continue;
            const RecorderFilter& r = *includes[j];
            // Equal filters cover each other, and `j < i` then keeps the earlier one; without it
            // both would be dropped. From "a/+", "a/#", "a/#" just the first "a/#" stays in use.
            if (covers(r.filter, q.filter) && (!covers(q.filter, r.filter) || j < i)) by = &r;
        }
        if (by) {
            covered.push_back(CoveredFilter{q, *by});
        } else {
            used.push_back(q);
        }
    }
    // Excludes are kept unchecked and moved behind the includes, which alters nothing in
    // `isRecorded`, as order plays no part there.
    for (const RecorderFilter& f : filters) {
        if (f.exclude) used.push_back(f);
    }
    return {std::move(covered), std::move(used)};
}

// Gives the first issue found, or nullopt for a valid filter. "a#", "a/b+" and "a/#/b" all fail on
// the wildcard's position.
std::optional<FilterIssue> RecorderRules::validateFilter(QStringView filter) {
    if (isBlank(filter)) return FilterIssue::empty;
    if (filter.startsWith(u"$share/")) return FilterIssue::shared;
    if (filter.contains(QChar(u'\0'))) return FilterIssue::hasNull;
    Levels levels(filter);
    QStringView level;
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

// Picks the narrowest matching include; the index counts excludes too. For topic "a/b" the filters
// "a/#", "a/+", "a/b" move the choice from 0 to 1 to 2. Between "a/+" and "+/b" neither covers the
// other, so the earlier stays; of two equal filters the later wins. An exclude is passed over
// here, not obeyed.
std::optional<qsizetype> RecorderRules::colorFilterIndexOf(QStringView topic, const std::vector<RecorderFilter>& filters) {
    std::optional<qsizetype> chosen;
    for (qsizetype i = 0; i < qsizetype(filters.size()); ++i) {
        const RecorderFilter& f = filters[std::size_t(i)];
        if (f.exclude || !matches(topic, f.filter)) continue;
        if (!chosen || covers(filters[std::size_t(*chosen)].filter, f.filter)) chosen = i;
    }
    return chosen;
}

std::optional<RecorderFilter> RecorderRules::colorFilterOf(QStringView topic, const std::vector<RecorderFilter>& filters) {
    const auto index = colorFilterIndexOf(topic, filters);
    if (!index) return std::nullopt;
    return filters[std::size_t(*index)];
}
