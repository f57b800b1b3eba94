/*
 * Builds a tree with one node per topic level, folds alike siblings into parameter levels and
 * reads the resulting paths back out. TemplateDetector::detect() files each topic under its
 * levels, then collapse() works from the leaves upwards: it compares children by the paths below
 * them, groups those that are alike, lets namingOf() and nameFor() describe the varying part, and
 * merges a group into one level. Last, extract() walks the finished tree and joins the level
 * texts. Since collapse() moves and merges nodes, a Level pointer taken while filling the tree
 * must not be used after it.
 */
#include "app/documentation/engine/template_detector.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>
#include <optional>

// The working tree, rebuilt for every call. Its walks recurse once per topic
// level, which TemplateDetector::kMaxLevels bounds.

namespace {

struct Parameter;

// One place in the tree, which may end topics and have levels below it at once: "a" and "a/b"
// together give the level "a" both a topic and a child.
struct Level {
    // A node with fewer children is searched in order: most have one, and a
    // hash for each would cost far more than the tree itself.
    static constexpr std::size_t kIndexed = 8;

    // Literal children in the order first met.
    std::vector<std::pair<QString, std::unique_ptr<Level>>> children;
    // Holds positions in `children`, not pointers, so whatever shifts those positions has to
    // rebuild it, as take() does.
    QHash<QString, qsizetype> childIndex;  // filled from kIndexed children on
    std::vector<std::unique_ptr<Parameter>> parameters;
    InsertionOrderedSet topics;

    // Finds the child or creates it. The pointer survives later insertions because the vector
    // holds owning pointers and not the levels themselves.
    Level* child(const QString& text) {
        if (children.size() < kIndexed) {
            for (const auto& [t, c] : children) {
                if (t == text) return c.get();
            }
        } else if (const auto it = childIndex.constFind(text); it != childIndex.cend()) {
            return children[std::size_t(*it)].second.get();
        }
        children.emplace_back(text, std::make_unique<Level>());
        // The eighth child brings the whole list into the index at once; from the ninth on, the
        // new one alone is added.
        if (children.size() == kIndexed) {
            for (std::size_t i = 0; i < children.size(); ++i) childIndex.insert(children[i].first, qsizetype(i));
        } else if (children.size() > kIndexed) {
            childIndex.insert(text, qsizetype(children.size() - 1));
        }
        return children.back().second.get();
    }

    // Gives -1 for an unknown text. take() uses the result as a position without testing it, so
    // its texts must all be present, and each just once.
    qsizetype indexOf(const QString& text) const {
        if (children.size() >= kIndexed) return childIndex.value(text, -1);
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].first == text) return qsizetype(i);
        }
        return -1;
    }

    // Takes the children out of the literal children, in the given order;
    // one pass over the others, however many go.
    std::vector<std::unique_ptr<Level>> take(const QStringList& texts) {
        std::vector<std::unique_ptr<Level>> taken;
        taken.reserve(std::size_t(texts.size()));
        // Moving a level out leaves an empty pointer in its place, so the positions found by
        // indexOf() stay right until the loop is done.
        for (const QString& t : texts) taken.push_back(std::move(children[std::size_t(indexOf(t))].second));
        std::erase_if(children, [](const auto& c) { return !c.second; });
        // The erase shifted the positions. The index must also be empty when fewer than eight
        // children remain, or texts already taken out would still be found once the list grows to
        // eight again.
        childIndex.clear();
        if (children.size() >= kIndexed) {
            for (std::size_t i = 0; i < children.size(); ++i) childIndex.insert(children[i].first, qsizetype(i));
        }
        return taken;
    }
};

// A level text made of a fixed prefix, a varying part and a fixed suffix. The pattern is absent
// when the siblings were joined for their alike contents and their texts follow no known form.
struct Parameter {
    QString prefix;
    QString suffix;
    std::optional<QString> pattern;
    QString name;
    std::unique_ptr<Level> level;

    // Prefix and suffix alone identify a parameter within its level; name and pattern don't count.
    bool sameShape(const Parameter& o) const { return prefix == o.prefix && suffix == o.suffix; }
};

// --------------------------------------------------------------- shapes

// A shape as the sorted ids of its relative paths, the paths interned per
// collapse: comparing two shapes is then a merge of two short lists.
using Shape = std::vector<int>;

// Adds an id for each path below the level at which a topic ends. The level's own text is not part
// of it, so "line1" and "line2", each with "temp" and "speed" below, both give "/temp" and
// "/speed". A topic that ends at the level itself gives the empty path.
void collectShape(const Level& level, const QString& path, QHash<QString, int>& ids, Shape& out) {
    if (!level.topics.isEmpty()) {
        const auto it = ids.constFind(path);
        // The size is read before the insertion, so new paths are numbered 0, 1, 2 and so on.
        out.push_back(it != ids.cend() ? *it : *ids.insert(path, int(ids.size())));
    }
    for (const auto& [text, child] : level.children) collectShape(*child, path + QLatin1Char('/') + text, ids, out);
    for (const auto& p : level.parameters) {
        // The control character stands for the varying part: parameters compare equal whatever
        // their names, and stay apart from a literal level spelled the same.
        collectShape(*p->level, path + QLatin1Char('/') + p->prefix + QChar(0x0001) + p->suffix, ids, out);
    }
}

// Sorted and free of duplicates, as the merge in similarity() requires. Shapes can be compared
// only if they were built with the same `ids`.
Shape shapeOf(const Level& level, QHash<QString, int>& ids) {
    Shape shape;
    collectShape(level, QString(), ids, shape);
    std::sort(shape.begin(), shape.end());
    shape.erase(std::unique(shape.begin(), shape.end()), shape.end());
    return shape;
}

// The Jaccard index; 1.0 for two empty shapes.
double similarity(const Shape& a, const Shape& b) {
    if (a.empty() && b.empty()) return 1.0;
    std::size_t common = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] == b[j]) {
            ++common, ++i, ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    // The divisor is the size of the union. Shapes of 4 and 5 paths that share 4 give 4 / (4 + 5 -
    // 4) = 0.8, just enough to be grouped.
    return double(common) / double(a.size() + b.size() - common);
}

// ------------------------------------------------------------- naming

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Plain ASCII, so a name that nameFor() takes from a topic fits between the braces of a path.
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isUuid(QStringView text) {
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHexDigit(text[i])) return false;
    }
    return true;
}

// The affixes are filled only together with a pattern; a result without one is wholly empty.
struct Naming {
    std::optional<QString> pattern;
    QString prefix;
    QString suffix;
};

// Looks for the prefix and suffix shared by all the texts around a middle of one recognised form.
// The list must not be empty, as the first text is the measure for the others.
Naming namingOf(const QStringList& texts) {
    struct Candidate {
        bool (*accepts)(QChar);
        const QString& pattern;
        bool needsDigit;
    };
    // Digits come first, so "10" and "20" are not proposed as hexadecimal. The digit demanded of
    // each hexadecimal middle keeps words such as "bad" and "face" from passing as ids.
    const Candidate candidates[] = {{isDigit, TemplateDetector::kDigitsPattern, false},
                                    {isHexDigit, TemplateDetector::kHexPattern, true}};
    for (const Candidate& c : candidates) {
        qsizetype prefix = texts[0].size();
        for (const QString& t : texts) {
            qsizetype k = 0;
            while (k < prefix && k < t.size() && t[k] == texts[0][k]) ++k;
            prefix = k;
        }
        // The suffix is sought after the prefix, so the two never overlap.
        qsizetype suffix = texts[0].size() - prefix;
        for (const QString& t : texts) {
            qsizetype k = 0;
            while (k < suffix && k < t.size() - prefix && t[t.size() - 1 - k] == texts[0][texts[0].size() - 1 - k]) ++k;
            suffix = k;
        }
        while (prefix > 0 && c.accepts(texts[0][prefix - 1])) --prefix;
        while (suffix > 0 && c.accepts(texts[0][texts[0].size() - suffix])) --suffix;
        // The affixes have by now given back characters of the accepted kind, so that a number is
        // not cut in two: "line10" and "line12" share "line1", which shrinks to "line" and leaves
        // the middles "10" and "12".
        bool taken = true;
        for (const QString& t : texts) {
            const QStringView middle = QStringView(t).mid(prefix, t.size() - prefix - suffix);
            // An empty middle fails too: "line" beside "line1" gives no pattern.
            if (middle.isEmpty() || !std::all_of(middle.begin(), middle.end(), c.accepts) ||
                (c.needsDigit && std::none_of(middle.begin(), middle.end(), isDigit))) {
                taken = false;
                break;
            }
        }
        if (taken) return Naming{c.pattern, texts[0].left(prefix), texts[0].right(suffix)};
    }
    // UUIDs that differ in more than one group have a dash in the middle, which neither candidate
    // accepts, so they are recognised here as whole texts.
    if (std::all_of(texts.begin(), texts.end(), [](const QString& t) { return isUuid(t); })) {
        return Naming{TemplateDetector::kUuidPattern, QString(), QString()};
    }
    return Naming{};
}

// Prefers the prefix without its separators ("Line_" gives "line"), then the singular of the level
// above ("rooms" gives "room"), then "id". The length test keeps a short word like "bus" from
// becoming "bu".
QString nameFor(const QString& prefix, const QString& nodeName) {
    qsizetype end = prefix.size();
    while (end > 0 && (prefix[end - 1] == u'-' || prefix[end - 1] == u'_' || prefix[end - 1] == u'.')) --end;
    const QStringView cut = QStringView(prefix).left(end);
    if (cut.size() >= 2 && std::all_of(cut.begin(), cut.end(), isAsciiLetter)) return cut.toString().toLower();
    if (nodeName.size() > 3 && std::all_of(nodeName.begin(), nodeName.end(), isAsciiLetter) && nodeName.endsWith(u's')) {
        return nodeName.chopped(1).toLower();
    }
    return QStringLiteral("id");
}

// ------------------------------------------------------ merge, collapse

void mergeInto(Level& target, Level& source) {
    // Unites the two subtrees level by level. A parameter with the same prefix and suffix is
    // shared, and the target's pattern and name win.
    for (const QString& t : source.topics) target.topics.insert(t);
    for (auto& [text, child] : source.children) mergeInto(*target.child(text), *child);
    for (auto& sp : source.parameters) {
        Parameter* tp = nullptr;
        for (auto& p : target.parameters) {
            if (p->sameShape(*sp)) {
                tp = p.get();
                break;
            }
        }
        if (!tp) {
            target.parameters.push_back(std::make_unique<Parameter>(
                Parameter{sp->prefix, sp->suffix, sp->pattern, sp->name, std::make_unique<Level>()}));
            tp = target.parameters.back().get();
        }
        mergeInto(*tp->level, *sp->level);
    }
}

// The levels below go first, so that numbered sublevels are already parameters when their parents
// are compared and no longer make the parents differ.
void collapse(Level& node, const QString& name) {
    for (auto& [text, child] : node.children) collapse(*child, text);
    for (auto& p : node.parameters) collapse(*p->level, p->name);
    if (node.children.size() < 2) return;

    QHash<QString, int> ids;
    std::vector<Shape> shapes;
    shapes.reserve(node.children.size());
    for (const auto& [text, child] : node.children) shapes.push_back(shapeOf(*child, ids));

    // Each child joins the first group whose first member is alike enough.
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        bool joined = false;
        for (auto& g : groups) {
            const Shape& first = shapes[g[0]];
            // Similarity cannot reach 0.8 when the sizes differ that much.
            const double small = double(std::min(first.size(), shapes[i].size()));
            const double large = double(std::max(first.size(), shapes[i].size()));
            if (large > 0 && small / large < TemplateDetector::kGroupSimilarity) continue;
            if (similarity(first, shapes[i]) >= TemplateDetector::kGroupSimilarity) {
                g.push_back(i);
                joined = true;
                break;
            }
        }
        if (!joined) groups.push_back({i});
    }
    // Larger groups go first because a later group with the same prefix and suffix is refused
    // below; equal sizes keep the order met.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // Counted before a group is taken out, so that the share in rule B refers to all the original
    // siblings.
    const std::size_t siblings = node.children.size();

    // The members by text: taking a group out changes the children's places.
    std::vector<QString> texts;
    for (const auto& [text, child] : node.children) texts.push_back(text);
    for (const auto& g : groups) {
        if (g.size() < 2) continue;
        QStringList members;
        for (std::size_t i : g) members << texts[i];
        const Naming naming = namingOf(members);
        const Shape& first = shapes[g[0]];
        const bool alike =
            std::all_of(g.begin(), g.end(), [&](std::size_t i) { return similarity(first, shapes[i]) == 1.0; });
        // Rule A lets two siblings suffice, such as "line1" and "line2", but demands a fixed
        // affix, a known form and identical contents instead of merely similar ones.
        const bool ruleA = naming.pattern && (!naming.prefix.isEmpty() || !naming.suffix.isEmpty()) && alike;
        // Rule B needs no known form, just at least three siblings that make up half of the level:
        // 3 of 6 pass, 3 of 7 do not.
        const bool ruleB = g.size() >= 3 && 2 * g.size() >= siblings;
        if (!ruleA && !ruleB) continue;
        // Plain ends of topics without a pattern stay literal.
        const auto emptyPath = ids.constFind(QString());
        // A shape of one path reaches 0.8 only with an equal one, so the first member speaks for
        // the whole group. Leaves such as "temp", "speed" and "state" are kept apart this way.
        const bool plainEnds = first.size() == 1 && emptyPath != ids.cend() && first[0] == *emptyPath;
        if (plainEnds && !naming.pattern) continue;
        auto parameter = std::make_unique<Parameter>(Parameter{naming.prefix, naming.suffix, naming.pattern,
                                                                  nameFor(naming.prefix, name), std::make_unique<Level>()});
        if (std::any_of(node.parameters.begin(), node.parameters.end(),
                        [&](const auto& p) { return p->sameShape(*parameter); })) {
            continue;
        }
        for (const auto& level : node.take(members)) mergeInto(*parameter->level, *level);
        // The merge can bring together children that were not siblings before, so the new level is
        // collapsed once more.
        collapse(*parameter->level, parameter->name);
        node.parameters.push_back(std::move(parameter));
    }
}

// ------------------------------------------------------------ extract

void extract(const Level& node, QStringList& levels, InsertionOrderedMap<QString>& patterns, QSet<QString>& used,
             std::vector<DetectedTopic>& out) {
    // `levels`, `patterns` and `used` describe the way from the root to this node, so a result
    // carries the patterns of its own parameters and no others.
    if (!node.topics.isEmpty() && !levels.isEmpty()) out.push_back(DetectedTopic{levels.join(u'/'), node.topics, patterns});
    for (const auto& [text, child] : node.children) {
        levels.append(text);
        extract(*child, levels, patterns, used, out);
        levels.removeLast();
    }
    for (const auto& p : node.parameters) {
        QString unique = p->name;
        // Names must differ along one path only: an "id" below another "id" becomes "id2", while
        // separate branches may both use "id", as the name is released after the walk.
        for (int n = 2; used.contains(unique); ++n) unique = p->name + QString::number(n);
        levels.append(p->prefix + QLatin1Char('{') + unique + QLatin1Char('}') + p->suffix);
        // A copy, so that the pattern does not reach the parameters beside this one.
        InsertionOrderedMap<QString> below = patterns;
        if (p->pattern) below.insert(unique, *p->pattern);
        used.insert(unique);
        extract(*p->level, levels, below, used, out);
        used.remove(unique);
        levels.removeLast();
    }
}

}  // namespace

std::vector<DetectedTopic> TemplateDetector::detect(const QStringList& topics) {
    Level root;
    std::vector<DetectedTopic> out;
    QSet<QString> tooDeep;
    for (const QString& topic : topics) {
        // Braces mark parameters in the paths that extract() writes, so a topic holding one could
        // not be told from a template.
        if (topic.contains(u'{') || topic.contains(u'}')) continue;
        // 63 slashes make 64 levels and still pass; 64 slashes do not.
        if (topic.count(u'/') >= kMaxLevels) {
            if (!tooDeep.contains(topic)) {
                tooDeep.insert(topic);
                out.push_back(DetectedTopic{topic, InsertionOrderedSet{topic}, {}});
            }
            continue;
        }
        Level* node = &root;
        qsizetype start = 0;
        while (true) {
            const qsizetype slash = topic.indexOf(u'/', start);
            // Empty levels count as levels: "/a" is filed as "" and "a", and joining them later
            // restores the leading slash.
            node = node->child(topic.mid(start, (slash < 0 ? topic.size() : slash) - start));
            if (slash < 0) break;
            start = slash + 1;
        }
        node->topics.insert(topic);
    }
    collapse(root, QString());
    QStringList levels;
    InsertionOrderedMap<QString> patterns;
    QSet<QString> used;
    extract(root, levels, patterns, used, out);
    std::stable_sort(out.begin(), out.end(), [](const DetectedTopic& a, const DetectedTopic& b) { return a.path < b.path; });
    return out;
}
