#pragma once

// Compares broker messages with a topic documentation and keeps what does
// not conform as findings, folded by rule, topic and key.

#include "app/common/utils/bounded_pattern.h"
#include "app/common/utils/date_time.h"
#include "app/documentation/engine/doc_index.h"
#include "app/documentation/engine/finding.h"
#include "app/model/documentation/topic_documentation.h"
#include "app/protocol/protocol_registry.h"
#include "app/recorder/format/recorded_message.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class ClassifiedPayload;
class ProtocolChecker;
class ProtocolProfile;
struct ProtocolFinding;

class ConformanceChecker {
public:
    // Distinct findings kept at most, stale findings apart: further kinds of
    // occurrence are dropped while the kept ones go on counting.
    static constexpr qsizetype kMaxFindings = 10000;

    // Holds `documentation` without copying it: it must outlive the checker.
    // The indexes and the excluding discovery filters are taken now.
    ConformanceChecker(const TopicDocumentation& documentation, QStringList ignoreFilters, bool mqtt5);
    ~ConformanceChecker();
    ConformanceChecker(const ConformanceChecker&) = delete;
    ConformanceChecker& operator=(const ConformanceChecker&) = delete;

    // Sets the start time unless it is set; gives it.
    DateTime start(const DateTime& time);
    // Examines one message; never throws on its content.
    void check(const RecordedMessage& message, const DateTime& time);
    // The protocol checkers' timed findings, then the stale topics.
    void checkStale(const DateTime& now);
    // Forgets every finding and sign of life; a started stale clock restarts now.
    void clearFindings(const DateTime& now);

    // Errors first, then by topic in UTF-16 code-unit order.
    std::vector<Finding> findings() const;
    qsizetype findingCount() const { return qsizetype(_findings.size()); }
    qsizetype countOf(FindingSeverity severity) const;
    // The worst severity per documented path among the findings with a node.
    QHash<QString, FindingSeverity> severityByPath() const;
    qint64 messages() const { return _messages; }
    std::optional<DateTime> startedAt() const { return _startedAt; }
    bool mqtt5() const { return _mqtt5; }
    const QStringList& ignoreFilters() const { return _ignoreFilters; }
    const QStringList& exclusions() const { return _exclusions; }

    // The topic filters a check of the documentation subscribes to: the
    // including discovery filters once a discovery ran, and every documented
    // topic with "+" for its parameter levels; sorted, unique, none covered
    // by another. A path that does not parse is passed as it stands.
    static QStringList filtersOf(const TopicDocumentation& documentation);

    // "250 ms", "45 s", "1.5 min", "2.0 h"
    static QString durationText(qint64 ms);

private:
    Finding* findOrCreate(const QString& key, FindingRule rule, const QString& topic, const DocNodePtr& node,
                          const DateTime& time, const ProtocolFinding* protocol = nullptr);
    void record(FindingRule rule, const RecordedMessage& message, const DateTime& time, const DocNodePtr& node,
                const QString& detail, const QString& key = {});
    void recordProtocol(const ProtocolFinding& finding, const QString& topic, const DocNodePtr& node,
                        const DateTime& time, const RecordedMessage* message);
    void checkUnmatched(const RecordedMessage& message, const DateTime& time, const std::optional<DocMatch>& loose);
    void checkPayload(const TopicSpec& described, const DocNodePtr& node, const RecordedMessage& message,
                      const ClassifiedPayload& payload, const DateTime& time);
    const std::optional<BoundedPattern>& patternOf(const QString& source);

    const TopicDocumentation& _documentation;
    bool _mqtt5;
    QStringList _ignoreFilters;
    QStringList _exclusions;
    DocIndex _index;
    DocIndex _looseIndex;
    ProtocolRegistry _registry;
    std::vector<std::pair<const ProtocolProfile*, std::unique_ptr<ProtocolChecker>>> _checkers;
    std::vector<std::unique_ptr<Finding>> _findings;  // in order of creation
    QHash<QString, Finding*> _byKey;
    qsizetype _staleFindings = 0;
    std::unordered_map<const DocNode*, DateTime> _lastSeen;
    std::optional<DateTime> _startedAt;
    qint64 _messages = 0;
    QHash<QString, std::optional<BoundedPattern>> _patterns;
    // The findings in their reading order, each put in place when created:
    // counts and details never move a finding, and a read needs no sort.
    std::vector<const Finding*> _sorted;
    void _insertSorted(const Finding* finding);
};
