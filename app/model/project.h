#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_documentation.h"
#include "app/messages/topic_color.h"
#include "app/messages/topic_subscription.h"
#include "app/model/project_simulation.h"
#include "app/model/vlm_base_model.h"
#include "app/mqtt/mqtt_settings.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

// Everything the user keeps about one broker: its settings, the topic
// subscriptions with their colours, the colour of every topic seen, the
// recent topics, the time of last use, the device simulation and the topic
// documentation.
class Project : public VlmBaseModel {
public:
    static inline const QString kDefaultName = QStringLiteral("New Project");

    Project() = default;
    Project(MqttSettings settings, QString name);

    QString name = kDefaultName;
    MqttSettings mqttSettings;
    std::vector<TopicSubscription> topicSubscriptions;
    InsertionOrderedMap<TopicColor> topicColors;
    QStringList recentTopics;
    std::optional<DateTime> lastUsed;  // local time
    // The simulation in its full JSON form, as its own writer gives it: read
    // through the simulation model when the project is read, so that a
    // project never holds one that does not read. A new project has one
    // generated device "Default".
    ordered_json simulation = project_simulation::initial();
    // A new project starts with an empty documentation.
    TopicDocumentation documentation;

    // The stored form. A project without an id is written with a new
    // version-1 UUID each time; the project itself keeps none.
    ordered_json toJson() const;
    // Throws TypeError when "mqttSettings", "topicSubscriptions",
    // "topicColors" or "recentTopics" is missing or any value has the wrong
    // kind, the readers' errors of the settings, subscriptions and
    // documentation, and FormatException when the simulation cannot be read.
    static Project fromJson(const ordered_json& json);

    // A hash of the stored form without the id and without the review marks
    // of the documentation's nodes: it changes when anything the user keeps
    // changes. Only compared within one run.
    std::size_t getHash() const;

    // The stored form without "documentation", for writers that change it
    // before it is written (see writeJson).
    ordered_json toJsonWithoutDocumentation() const { return buildJson(true, false); }
    // Writes `form` (toJsonWithoutDocumentation's tree, possibly changed)
    // followed by "documentation" written straight from the record: the
    // text of the whole form without the documentation's tree.
    void writeJson(JsonSink& out, const ordered_json& form, bool withReview = true) const;

    bool operator==(const Project&) const = default;

private:
    ordered_json buildJson(bool withId, bool withDocumentation = true) const;
};
