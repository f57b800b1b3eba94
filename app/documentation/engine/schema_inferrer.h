#pragma once

// Proposes a JSON schema from decoded payloads and says for every field how
// often it was present, in bounded memory: compact statistics per position
// of the JSON tree.

#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/insertion_ordered_set.h"
#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_description.h"

#include <QSet>
#include <QString>
#include <memory>
#include <optional>

// The statistics of one position: the top level, a member of an object
// position, or the elements of an array position.
class FieldStats {
public:
    qint64 seen = 0;
    qint64 objects = 0;
    qint64 arrays = 0;
    qint64 samples = 0;
    qint64 arraySamples = 0;
    qint64 lastSample = 0;
    qint64 lastArraySample = 0;
    InsertionOrderedSet types;  // "null", "boolean", "number", "string", "object", "array", "mixed"
    bool allIntegral = true;
    bool allDateTime = true;
    std::optional<double> min;
    std::optional<double> max;
    // The distinct strings while there were no more than 16; none for good after.
    std::optional<InsertionOrderedSet> distinctStrings = InsertionOrderedSet();
    qint64 strings = 0;
    std::vector<std::pair<QString, std::unique_ptr<FieldStats>>> properties;  // first-seen order
    std::unique_ptr<FieldStats> items;

    void add(const ordered_json& value, int depth, qint64 sample);
    void merge(const FieldStats& other);

    SchemaType type() const;
    SchemaNode build() const;

    FieldStats* property(const QString& name);
    FieldStats& propertyOrNew(const QString& name);

private:
    QHash<QString, qsizetype> _propertyIndex;
};

class SchemaInferrer {
public:
    static constexpr int kDepthLimit = 12;
    static constexpr qsizetype kMembersPerPosition = 200;
    static constexpr qsizetype kTrackedStrings = 16;
    static constexpr qsizetype kEnumMaxValues = 8;
    static constexpr qint64 kEnumMinStrings = 20;

    FieldStats root;
    qint64 count = 0;

    void add(const ordered_json& value);
    SchemaNode build() const { return root.build(); }
    // Schema path ("$.a", "$.list[]") to the share of added values that held it.
    InsertionOrderedMap<double> presence() const;
    // Folds another inferrer into this one (for building only).
    void merge(const SchemaInferrer& other);

    // "2024-01-01T10:00:00Z", "2024-01-01 10:00", with optional seconds,
    // fraction and zone.
    static bool isDateTime(QStringView text);
};
