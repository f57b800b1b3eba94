#pragma once

// Documented paths: MQTT topic levels in which a level may stand for many
// concrete levels by holding one named parameter between fixed text, as in
// plant/{site}/line-{lineNo}/status.

#include "app/common/utils/bounded_pattern.h"
#include "app/common/utils/enum_names.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

enum class DocPathError { empty, wildcard, invalidParameter, duplicateParameter, tooLong };
inline constexpr EnumNames<DocPathError, 5> kDocPathErrorNames({{
    {DocPathError::empty, "empty"},
    {DocPathError::wildcard, "wildcard"},
    {DocPathError::invalidParameter, "invalidParameter"},
    {DocPathError::duplicateParameter, "duplicateParameter"},
    {DocPathError::tooLong, "tooLong"},
}});
// "DocPathError.tooLong"
QString printedDocPathError(DocPathError error);

// One level of a documented path.
class DocSegment {
public:
    QString prefix;               // a literal level's whole text, else the text before "{"
    std::optional<QString> name;  // the parameter name; none for a literal level
    QString suffix;               // the text after "}"; empty for a literal level

    bool isParameter() const { return name.has_value(); }
    QString text() const;

    bool operator==(const DocSegment&) const = default;
};

// Compiled parameter patterns by parameter name.
using DocPatterns = QHash<QString, BoundedPattern>;
// Parameter values by name, in level order.
using DocValues = std::vector<std::pair<QString, QString>>;

class DocPath {
public:
    // Longest path, in UTF-8 bytes.
    static constexpr qsizetype kMaxBytes = 65535;

    // The first failed test (empty, tooLong, wildcard, then level by level
    // invalidParameter or duplicateParameter), or none for a valid path.
    static std::optional<DocPathError> validate(QStringView text);
    // Throws FormatException "Invalid documented path (DocPathError.x)".
    static DocPath parse(const QString& text);
    static std::optional<DocPath> tryParse(const QString& text);
    // The parameter names in level order; empty for an invalid path.
    static QStringList parameterNames(const QString& text);
    // The text before the last "/", or "" without one.
    static QString parentOf(const QString& text);
    // The path equals the base or begins with the base and "/".
    static bool isAtOrBelow(QStringView path, QStringView base);
    // The value a concrete level gives for a segment, or none.
    static std::optional<QString> matchSegment(const DocSegment& segment, QStringView level,
                                               const DocPatterns& patterns = {});
    // Whether a concrete level is accepted, without building the value.
    static bool acceptsLevel(const DocSegment& segment, QStringView level, const DocPatterns& patterns = {});
    // The levels of a concrete topic ("/" cuts; empty pieces are levels).
    static void splitTopic(QStringView topic, std::vector<QStringView>& levels);

    const QString& text() const { return _text; }
    const std::vector<DocSegment>& segments() const { return _segments; }

    // The parameter values when the topic matches, else none.
    std::optional<DocValues> match(QStringView topic, const DocPatterns& patterns = {}) const;
    std::optional<DocValues> matchLevels(const std::vector<QStringView>& levels, const DocPatterns& patterns = {}) const;
    bool sameShape(const DocPath& other) const;
    // A text two paths share exactly when they have the same shape (a key
    // for hashing paths by shape).
    QString shapeKey() const;
    // 1 when this path is more specific, -1 when less, 0 when neither.
    int compareSpecificity(const DocPath& other) const;
    int literalCount() const { return _literalCount; }
    qsizetype parameterLiteralLength() const { return _parameterLiteralLength; }
    bool hasParameters() const { return _literalCount < int(_segments.size()); }

private:
    DocPath() = default;

    QString _text;
    std::vector<DocSegment> _segments;
    int _literalCount = 0;
    qsizetype _parameterLiteralLength = 0;
};
