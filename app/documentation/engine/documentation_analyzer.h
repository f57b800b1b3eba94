#pragma once

// Summarises a stream of messages per topic in bounded memory, and folds the
// summaries of any set of topics into the observed facts of one node.

#include "app/documentation/engine/doc_path.h"
#include "app/documentation/engine/schema_inferrer.h"
#include "app/model/documentation/observed_topic.h"
#include "app/recorder/format/recorded_message.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// The verdict on one payload.
class ClassifiedPayload {
public:
    PayloadFormat format = PayloadFormat::empty;  // never unknown
    std::optional<QString> text;                  // untrimmed; none for image and binary
    std::optional<double> number;                 // number payloads only
    std::optional<ordered_json> json;             // json payloads only

    // Payloads parsed as JSON have at most this many bytes.
    static constexpr qsizetype kMaxJsonBytes = 65536;

    static ClassifiedPayload of(const QByteArray& payload);
};

// The summary of one concrete topic.
class AnalyzedTopicState {
public:
    qint64 messageCount = 0;
    qint64 liveCount = 0;
    std::optional<DateTime> firstSeen;
    std::optional<DateTime> lastSeen;
    std::vector<std::pair<qint64, qint64>> qosCounts;
    qint64 retainedSnapshot = 0;
    qint64 retainedLive = 0;
    qint64 sizeMin = 0;
    qint64 sizeMax = 0;
    qint64 sizeTotal = 0;
    InsertionOrderedMap<qint64> formats;
    std::optional<double> numericMin;
    std::optional<double> numericMax;
    bool zeroOrOne = true;
    std::vector<qint64> intervals;  // microseconds, a ring of the latest 32
    qint64 intervalCount = 0;
    std::optional<qint64> lastOffset;
    std::optional<std::size_t> lastHash;
    bool repeats = false;
    std::unique_ptr<SchemaInferrer> inferrer;
    InsertionOrderedMap<qint64> userPropertyKeys;
    InsertionOrderedMap<qint64> contentTypes;
    std::optional<QString> lastPayload;
    std::optional<DateTime> lastPayloadAt;

    void addInterval(qint64 micros);
};

class DocumentationAnalyzer {
public:
    static constexpr qsizetype kMaxTopics = 100000;
    static constexpr std::size_t kIntervals = 32;
    static constexpr qsizetype kLastPayloadUnits = 4096;
    static constexpr qsizetype kInstances = 200;
    static constexpr qsizetype kValuesPerParameter = 20;

    DocumentationAnalyzer(bool inferSchemas, DiscoverySource source, std::optional<QString> sourceName = std::nullopt);
    ~DocumentationAnalyzer();

    const DiscoverySource source;
    const std::optional<QString> sourceName;
    const bool inferSchemas;
    std::optional<DateTime> from;
    std::optional<DateTime> to;
    qint64 messages = 0;
    qint64 droppedMessages = 0;

    void add(const RecordedMessage& message, const DateTime& time);
    bool hasSeen(const QString& topic) const { return _index.contains(topic); }
    // Forgets every topic's last live offset: no interval spans a lost connection.
    void markGap();
    void finish(const DateTime& time);
    QStringList topics() const;
    qsizetype topicCount() const { return qsizetype(_table.size()); }
    // The observed facts of the known topics among `topics`; with a template,
    // the values of its parameters as well.
    ObservedTopic observe(const QStringList& topics, const std::optional<DocPath>& templatePath = std::nullopt) const;

    // The text of a payload as kept: at most 4,096 UTF-16 code units, never
    // cut through a surrogate pair.
    static QString cutLastPayload(const QString& text);

private:
    std::vector<std::pair<QString, std::unique_ptr<AnalyzedTopicState>>> _table;
    QHash<QString, qsizetype> _index;
};
