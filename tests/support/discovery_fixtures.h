/*
 * Turns short literals into inputs for discovery: messages fed to an analyzer on one side, nodes,
 * settings and string lists on the other. Message times are offsets from one fixed UTC start, so
 * results depend neither on the clock nor on the local time zone.
 */
#pragma once

// Small documentations and analysed traffic for the discovery tests.

#include "app/documentation/engine/documentation_analyzer.h"
#include "app/model/documentation/topic_documentation.h"

#include <QStringList>
#include <initializer_list>
#include <memory>

namespace discovery_fixtures {

inline QString q(const char* text) { return QString::fromUtf8(text); }

inline const DateTime& runStart() {
    static const DateTime at = DateTime::utc(2024, 5, 1, 8, 0);
    return at;
}

// One message `offsetMs` after the run's start.
struct Sent {
    const char* topic;
    QByteArray payload = "1";
    qint64 offsetMs = 0;
    bool snapshot = false;
    int qos = 0;
};

// Offsets go from milliseconds to microseconds, so 250 becomes 250000. A snapshot message is also
// marked as retained, and payloadLength is set by hand because it is a field apart from the
// payload.
inline RecordedMessage recorded(const Sent& s) {
    RecordedMessage m;
    m.topic = q(s.topic);
    m.payload = s.payload;
    m.payloadLength = s.payload.size();
    m.offsetMicros = s.offsetMs * 1000;
    m.snapshot = s.snapshot;
    m.retain = s.snapshot;
    m.qos = MqttQos(s.qos);
    return m;
}

// The time passed to add is the run's start plus the message's own offset; the two must stay in
// step.
inline std::shared_ptr<DocumentationAnalyzer> analyzed(std::initializer_list<Sent> messages, bool inferSchemas = true) {
    auto a = std::make_shared<DocumentationAnalyzer>(inferSchemas, DiscoverySource::recording, q("run"));
    for (const Sent& s : messages) a->add(recorded(s), runStart().addMicroseconds(s.offsetMs * 1000));
    return a;
}

// Each topic `count` times, every `everyMs`, with the payload.
inline void feedPeriodic(DocumentationAnalyzer& a, const QStringList& topics, int count, qint64 everyMs,
                         const QByteArray& payload = "1") {
    // Time is the outer loop, so topics interleave and share one time per round: with count 3 and
    // everyMs 500 the rounds lie at 0, 500000 and 1000000 microseconds. A second call starts at
    // offset 0 again.
    for (int i = 0; i < count; ++i) {
        for (const QString& topic : topics) {
            RecordedMessage m;
            m.topic = topic;
            m.payload = payload;
            m.payloadLength = payload.size();
            m.offsetMicros = qint64(i) * everyMs * 1000;
            a.add(m, runStart().addMicroseconds(m.offsetMicros));
        }
    }
}

// The topic part is set before edit runs, so edit can fill it in; namespaceNode leaves it out.
inline DocNodePtr topicNode(const char* path, std::function<void(DocNode&)> edit = nullptr) {
    auto node = std::make_shared<DocNode>(q(path));
    node->topic = TopicSpec();
    if (edit) edit(*node);
    return node;
}

inline DocNodePtr namespaceNode(const char* path) { return std::make_shared<DocNode>(q(path)); }

// The nodes are sorted here, so callers need not list them in path order. They are shared with the
// caller, not copied.
inline TopicDocumentation documentationOf(std::initializer_list<DocNodePtr> nodes) {
    TopicDocumentation d;
    for (const auto& n : nodes) d.nodes.push_back(n);
    d.sortNodes();
    return d;
}

inline DiscoverySettings settingsWith(std::initializer_list<const char*> filters, bool detectTemplates = true) {
    DiscoverySettings s;
    s.detectTemplates = detectTemplates;
    for (const char* f : filters) {
        RecorderFilter filter;
        filter.filter = q(f);
        s.filters.push_back(filter);
    }
    return s;
}

inline QStringList texts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* t : list) out << q(t);
    return out;
}

inline QStringList pathsOf(const std::vector<DocNodePtr>& nodes) {
    QStringList out;
    for (const auto& n : nodes) out << n->path;
    return out;
}

}  // namespace discovery_fixtures
