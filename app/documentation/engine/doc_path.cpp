/*
 * Parses documented paths into segments, matches concrete topics against them and ranks paths by
 * how specific they are. Parsing builds segments only after validation has accepted the text, and
 * both cut the levels at the same slashes and use the same segment parser. Matching splits the
 * topic the same way, compares it level by level with the segments, and reads out the parameter
 * values only once the last level is accepted.
 */
#include "app/documentation/engine/doc_path.h"

#include "vlm_kit/src/service/errors.h"

#include <QSet>

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A letter first, then letters, digits or underscores, all ASCII: line_2 passes, 2line and _line
// do not.
bool isParameterName(QStringView name) {
    if (name.isEmpty() || !isAsciiLetter(name[0])) return false;
    for (QChar c : name.mid(1)) {
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_') return false;
    }
    return true;
}

// The UTF-8 length of a text, counted without converting it.
qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is two UTF-16 units but four bytes, so the low half is stepped
            // over; counted alone, each half would add three.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// A level as a segment: literal without braces; a parameter level has one
// "{" before one "}" and a well-formed name between them. None otherwise.
std::optional<DocSegment> segmentOf(QStringView level) {
    const qsizetype open = level.indexOf(u'{');
    const qsizetype close = level.indexOf(u'}');
    if (open < 0 && close < 0) return DocSegment{level.toString(), std::nullopt, QString()};
    // A missing closing brace gives -1, which is below any opening position, so the second
    // comparison covers both a{b and a}b{.
    if (open < 0 || close < open) return std::nullopt;
    if (level.indexOf(u'{', open + 1) >= 0 || level.indexOf(u'}', close + 1) >= 0) return std::nullopt;
    const QStringView name = level.mid(open + 1, close - open - 1);
    if (!isParameterName(name)) return std::nullopt;
    return DocSegment{level.left(open).toString(), name.toString(), level.mid(close + 1).toString()};
}

}  // namespace

QString printedDocPathError(DocPathError error) { return QStringLiteral("DocPathError.") + kDocPathErrorNames.name(error); }

QString DocSegment::text() const {
    if (!name) return prefix;
    return prefix + QLatin1Char('{') + *name + QLatin1Char('}') + suffix;
}

std::optional<DocPathError> DocPath::validate(QStringView text) {
    if (text.isEmpty()) return DocPathError::empty;
    if (utf8Length(text) > kMaxBytes) return DocPathError::tooLong;
    if (text.contains(u'+') || text.contains(u'#')) return DocPathError::wildcard;
    QSet<QStringView> names;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = text.indexOf(u'/', start);
        const QStringView level = text.mid(start, (slash < 0 ? text.size() : slash) - start);
        if (level.contains(u'{') || level.contains(u'}')) {
            const auto segment = segmentOf(level);
            if (!segment) return DocPathError::invalidParameter;
            const qsizetype open = level.indexOf(u'{');
            // Cut from the level again, because the set keeps views and the segment's own name is
            // gone after this pass of the loop.
            const QStringView name = level.mid(open + 1, level.indexOf(u'}') - open - 1);
            if (names.contains(name)) return DocPathError::duplicateParameter;
            names.insert(name);
        }
        if (slash < 0) break;
        start = slash + 1;
    }
    return std::nullopt;
}

DocPath DocPath::parse(const QString& text) {
    if (const auto error = validate(text)) {
        throw FormatException(QStringLiteral("Invalid documented path (%1)").arg(printedDocPathError(*error)));
    }
    DocPath path;
    path._text = text;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = text.indexOf(u'/', start);
        const QStringView level = QStringView(text).mid(start, (slash < 0 ? text.size() : slash) - start);
        // Holds a value here: validation ran the same parser on each level with a brace, and a
        // level without one always gives a literal.
        DocSegment segment = *segmentOf(level);
        if (!segment.isParameter()) ++path._literalCount;
        path._parameterLiteralLength += segment.prefix.size() + segment.suffix.size();
        path._segments.push_back(std::move(segment));
        if (slash < 0) break;
        start = slash + 1;
    }
    return path;
}

std::optional<DocPath> DocPath::tryParse(const QString& text) {
    if (validate(text)) return std::nullopt;
    return parse(text);
}

QStringList DocPath::parameterNames(const QString& text) {
    QStringList names;
    const auto path = tryParse(text);
    if (!path) return names;
    for (const auto& s : path->segments()) {
        if (s.name) names << *s.name;
    }
    return names;
}

QString DocPath::parentOf(const QString& text) {
    const qsizetype slash = text.lastIndexOf(u'/');
    return slash < 0 ? QString() : text.left(slash);
}

bool DocPath::isAtOrBelow(QStringView path, QStringView base) {
    if (path == base) return true;
    // The slash test keeps siblings apart: a/bc begins with a/b but has c at index 3. The size
    // test comes first, as it keeps that index within the path.
    return path.size() > base.size() && path.startsWith(base) && path[base.size()] == u'/';
}

bool DocPath::acceptsLevel(const DocSegment& segment, QStringView level, const DocPatterns& patterns) {
    if (!segment.name) return level == segment.prefix;
    // The value needs at least one character, so dev- does not fit dev-{id}. The length test also
    // stops prefix and suffix from sharing characters: ab{x}ba refuses aba, although it begins and
    // ends as required.
    if (level.size() <= segment.prefix.size() + segment.suffix.size()) return false;
    if (!level.startsWith(segment.prefix) || !level.endsWith(segment.suffix)) return false;
    if (patterns.isEmpty()) return true;
    const auto pattern = patterns.constFind(*segment.name);
    if (pattern == patterns.cend()) return true;
    // Only the value is tested, without the fixed text: for dev-{id} and dev-42 the pattern sees
    // 42.
    return pattern->matchesWhole(level.mid(segment.prefix.size(), level.size() - segment.prefix.size() - segment.suffix.size()));
}

std::optional<QString> DocPath::matchSegment(const DocSegment& segment, QStringView level, const DocPatterns& patterns) {
    if (!acceptsLevel(segment, level, patterns)) return std::nullopt;
    if (!segment.name) return level.toString();
    return level.mid(segment.prefix.size(), level.size() - segment.prefix.size() - segment.suffix.size()).toString();
}

void DocPath::splitTopic(QStringView topic, std::vector<QStringView>& levels) {
    levels.clear();
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = topic.indexOf(u'/', start);
        if (slash < 0) {
            // What follows the last slash is a level even when empty: a/ gives a and an empty
            // level, and an empty topic gives one empty level.
            levels.push_back(topic.mid(start));
            return;
        }
        levels.push_back(topic.mid(start, slash - start));
        start = slash + 1;
    }
}

std::optional<DocValues> DocPath::match(QStringView topic, const DocPatterns& patterns) const {
    std::vector<QStringView> levels;
    splitTopic(topic, levels);
    return matchLevels(levels, patterns);
}

std::optional<DocValues> DocPath::matchLevels(const std::vector<QStringView>& levels, const DocPatterns& patterns) const {
    // A parameter stands for exactly one level, so the counts must agree; the loops below index
    // both lists by the same position.
    if (levels.size() != _segments.size()) return std::nullopt;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (!acceptsLevel(_segments[i], levels[i], patterns)) return std::nullopt;
    }
    DocValues values;
    values.reserve(_segments.size() - std::size_t(_literalCount));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const DocSegment& s = _segments[i];
        if (!s.name) continue;
        values.emplace_back(*s.name, levels[i].mid(s.prefix.size(), levels[i].size() - s.prefix.size() - s.suffix.size()).toString());
    }
    return values;
}

bool DocPath::sameShape(const DocPath& other) const {
    if (_segments.size() != other._segments.size()) return false;
    for (std::size_t i = 0; i < _segments.size(); ++i) {
        const DocSegment& a = _segments[i];
        const DocSegment& b = other._segments[i];
        // Parameter names do not count: a/{x} and a/{y} have the same shape.
        if (a.isParameter() != b.isParameter() || a.prefix != b.prefix || a.suffix != b.suffix) return false;
    }
    return true;
}

QString DocPath::shapeKey() const {
    QString key;
    for (const DocSegment& segment : _segments) {
        key += segment.prefix;
        if (segment.isParameter()) {
            // Marks where the parameter sits; without it dev-{id} and the literal dev- would give
            // the same key.
            key += QChar(0x1);
            key += segment.suffix;
        }
        // Ends the level; without it ab/c and a/bc would share a key.
        key += QChar(0x2);
    }
    return key;
}

int DocPath::compareSpecificity(const DocPath& other) const {
    if (_literalCount != other._literalCount) return _literalCount > other._literalCount ? 1 : -1;
    if (_parameterLiteralLength != other._parameterLiteralLength) {
        return _parameterLiteralLength > other._parameterLiteralLength ? 1 : -1;
    }
    const std::size_t common = std::min(_segments.size(), other._segments.size());
    for (std::size_t i = 0; i < common; ++i) {
        const bool mine = _segments[i].isParameter();
        const bool theirs = other._segments[i].isParameter();
        // With the counts above equal, the first level from the left that is literal on one side
        // only decides: a/{x}/c ranks above {x}/b/c, both having two literal levels.
        if (mine != theirs) return mine ? -1 : 1;
    }
    return 0;
}
