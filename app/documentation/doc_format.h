#pragma once

// The texts that the documentation screens show for the documentation's
// values (durations, counts, ranges, enumeration labels), and the reading of
// a duration typed by the user. The engine's messages use the type names.

#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/engine/doc_path.h"
#include "app/documentation/engine/finding.h"
#include "app/model/documentation/observed_topic.h"
#include "app/model/documentation/topic_description.h"
#include "app/model/documentation/topic_documentation.h"
#include "app/mqtt/mqtt_types.h"

#include <QString>
#include <QStringList>
#include <optional>

class DocFormat {
public:
    // "250 ms", "1 s", "1.5 s", "2 min", "1.5 h"; none gives "".
    static QString duration(std::optional<qint64> milliseconds);
    // The duration text that reads back as exactly the same milliseconds:
    // `duration` where it does, else the milliseconds with " ms" (1234 ms,
    // which one decimal would round to 1.2 s). Editors start from this text.
    static QString exactDuration(std::optional<qint64> milliseconds);
    // "90s", "1,5 min", "250 ms", "2 h": whole milliseconds, or none for any
    // other text. Seconds when the unit is missing.
    static std::optional<qint64> parseDuration(const QString& text);
    // Thousands grouped in the current number-formatting locale.
    static QString count(qint64 value);
    // The allowed values joined by ", ", else "min – max" ("" without both).
    static QString range(std::optional<double> minimum, std::optional<double> maximum,
                         const QStringList& allowedValues = {});
    // A bound as ranges write it: whole values below 10^15 without decimals.
    static QString number(double value);

    static QString status(DocStatus status);
    static QString sensitivity(Sensitivity sensitivity);
    static QString retain(RetainMode retain);
    static QString format(PayloadFormat format);
    static QString interval(IntervalKind kind);
    static QString pathError(DocPathError error);
    static QString findingRule(const Finding& finding);
    // The shared label of a QoS level; none reads as "not documented".
    static QString qos(std::optional<MqttQos> level);
    // The translation key of a QoS level's label, shared by every QoS control.
    static QString qosKey(MqttQos level);

    // "null" for nullValue, otherwise the type's name ("object", "integer", …).
    static QString schemaType(SchemaType type);

    // One documented or observed value of a discovery difference.
    static QString differenceValue(DifferenceKind kind, const QString& text);
    // The retained messages of the snapshot and of the live messages.
    static QString observedRetain(const ObservedTopic& observed);
    // "JSON · Periodic 1 s": main format, interval kind and median.
    static QString observedSummary(const ObservedTopic& observed);
};
