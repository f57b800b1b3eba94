#pragma once

// Proposes documented paths for concrete topics: sibling levels that differ
// only in a varying part (numbered lines, serial numbers, hexadecimal ids,
// UUIDs, one level per room) become one parameter level, with a proposed
// name and, where the values follow a known form, a pattern.

#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/insertion_ordered_set.h"

#include <QString>
#include <QStringList>
#include <vector>

class DetectedTopic {
public:
    QString path;                          // a documented path
    InsertionOrderedSet topics;            // the concrete topics that end at it
    InsertionOrderedMap<QString> patterns;  // parameter name to pattern, for recognised forms

    bool operator==(const DetectedTopic&) const = default;
};

class TemplateDetector {
public:
    // Topics deeper than this many levels are left out of the detection and
    // come back each as a literal result: the walks stay shallow and the
    // shapes small however deep a broker's topics go.
    static constexpr int kMaxLevels = 64;

    static constexpr double kGroupSimilarity = 0.8;
    static inline const QString kDigitsPattern = QStringLiteral("\\d+");
    static inline const QString kHexPattern = QStringLiteral("[0-9a-fA-F]+");
    static inline const QString kUuidPattern =
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");

    // The documented paths that cover the topics (given in the order met;
    // topics holding "{" or "}" are left out), sorted by path in code-unit
    // order.
    static std::vector<DetectedTopic> detect(const QStringList& topics);
};
