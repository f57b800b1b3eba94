#pragma once

// Turns a documented topic into a generated simulator device that publishes
// like it: the instances from the first parameter's known values, the
// interval, QoS, retain flag and MQTT 5 properties from the description and
// the last discovery, and a payload generator per payload format (for JSON
// a template built from the schema). It only makes the records; the
// simulation engine runs them.

#include "app/model/documentation/topic_documentation.h"
#include "app/model/simulation/simulated_device.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class SimulationBuilder {
public:
    // At most this many instances per device.
    static constexpr qint64 kMaxInstances = 1000;
    // No simulated topic publishes more often than every this many ms.
    static constexpr qint64 kMinIntervalMs = 50;

    // A new generated device named `name` with one topic. Throws the
    // FormatException of an invalid path; the node must hold a topic
    // description.
    static SimulatedDevice deviceOf(const DocNode& node, const QString& name);
    // The payload generator of the node's topic.
    static GeneratorPtr generatorOf(const DocNode& node);

    using Fields = std::vector<std::pair<QString, GeneratorPtr>>;

    static SimulatedTopic _topic(const DocNode& node, const QString& topicText);
    static PublishInterval _interval(const DocNode& node);
    static std::shared_ptr<const TemplateGenerator> _template(const SchemaNode& root);
    static GeneratorPtr _number(std::optional<double> lower, std::optional<double> upper);
    static GeneratorPtr _integer(std::optional<double> lower, std::optional<double> upper);
    // The observed values of a parameter, else the examples of the node's
    // first parameter of that name, else none.
    static QStringList _valuesOf(const DocNode& node, const QString& parameter);
    // The field name of a schema path, unique among `fields`.
    static QString _fieldName(const QString& schemaPath, const Fields& fields);
};
