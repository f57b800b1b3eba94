#pragma once

// Discovery results built by hand for the review's tests and benchmark: new
// items (literal or templates) with their observations, changed items with
// differences and documented nodes not seen.

#include "app/documentation/engine/discovery_merger.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>

namespace review_fixtures {

inline DateTime from() { return DateTime::utc(2024, 5, 1, 8, 0); }

// A result of one minute over 2,000 messages on 40 topics.
inline DiscoveryResult emptyResult() {
    DiscoveryResult r(from(), from().addMicroseconds(60'000'000));
    r.messages = 2000;
    r.topics = 40;
    return r;
}

inline ObservedTopic observed(const QStringList& instances, qint64 messages = 10, std::optional<qint64> qos = 0) {
    ObservedTopic o(DiscoverySource::recording, QStringLiteral("run"), from(), from().addMicroseconds(60'000'000));
    o.messages = messages;
    o.instanceCount = instances.size();
    o.instances = instances.mid(0, 200);
    if (qos) o.qosCounts.push_back({*qos, messages});
    o.formats.insert(QStringLiteral("json"), messages);
    return o;
}

// A proposal at `path` covering the given concrete topics (the path itself
// when none are given).
inline NewItem newItem(const QString& path, QStringList topics = {}, qint64 messages = 10) {
    if (topics.isEmpty()) topics << path;
    DetectedTopic detected;
    detected.path = path;
    for (const QString& t : topics) detected.topics.insert(t);
    return NewItem(detected, observed(topics, messages));
}

// "dev/{id}/temp" style templates: `count` topics "<prefix>/<i>/<suffix>".
inline QStringList numbered(const QString& prefix, int count, const QString& suffix) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << prefix + QLatin1Char('/') + QString::number(i) + QLatin1Char('/') + suffix;
    return out;
}

inline ChangedItem changedItem(const QString& path, std::initializer_list<DifferenceKind> kinds) {
    ChangedItem c;
    c.node = std::make_shared<DocNode>(path);
    c.node->topic = TopicSpec();
    for (DifferenceKind k : kinds) {
        DocDifference d;
        d.kind = k;
        d.documented = QStringLiteral("1");
        d.observed = QStringLiteral("0");
        c.differences.push_back(std::move(d));
    }
    return c;
}

inline DocNodePtr quietNode(const QString& path, const QString& title = {}) {
    auto n = std::make_shared<DocNode>(path);
    n->topic = TopicSpec();
    n->title = title;
    return n;
}

// `count` literal new items "fleet/<i>/state", in path order.
inline DiscoveryResult manyNew(int count) {
    DiscoveryResult r = emptyResult();
    r.newItems.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        r.newItems.push_back(newItem(QStringLiteral("fleet/%1/state").arg(i, 6, 10, QLatin1Char('0'))));
    r.topics = count;
    return r;
}

}  // namespace review_fixtures
