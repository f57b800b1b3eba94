#pragma once

#include "app/common/utils/date_time.h"
#include "app/protocol/protocol_checker.h"
#include "app/protocol/vda5050/vda_header.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class VdaOrder;

// The rules Vda5050Checker raises; a finding's code is "vda5050.", then the
// rule's name.
enum class Vda5050Rule {
    headerDiffers,
    headerIdOutOfOrder,
    headerIdGap,
    timestampSkew,
    responseWithoutRequest,
    visualizationAheadOfState,
    orderStructure,
    duplicateActionId,
    orderUpdate,
    orderUpdateContent,
    heartbeatMissing,
    unansweredRequest,
};

// Checks the VDA 5050 traffic of one or more robots, in arrival order:
// headers against their topics, header-id sequences, clocks, order
// structure and updates, requests and responses, and (through `tick`)
// robots that fell silent and requests left unanswered.
class Vda5050Checker : public ProtocolChecker {
public:
    // A clock difference above this is reported.
    static constexpr qint64 kSkewMicros = 5'000'000;
    // A request is unanswered from this long after it was first seen.
    static constexpr qint64 kUnansweredMicros = 10'000'000;
    // A request no state carried for longer than this is forgotten.
    static constexpr qint64 kForgetRequestMicros = 300'000'000;
    // A robot without a state for longer than this is silent.
    static constexpr qint64 kSilenceMicros = 35'000'000;
    // Orders remembered per robot.
    static constexpr int kOrdersPerRobot = 20;

    // "vda5050.headerIdGap"
    static QString code(Vda5050Rule rule);
    // The code of every rule, in declaration order.
    static std::vector<QString> codes();

    std::vector<ProtocolFinding> check(const QString& topic, const ProtocolTopic& match, const ProtocolData& data,
                                       const QDateTime& time, bool snapshot) override;
    std::vector<std::pair<QString, ProtocolFinding>> tick(const QDateTime& now) override;

    // The same with a time to the microsecond.
    std::vector<ProtocolFinding> check(const QString& topic, const ProtocolTopic& match, const ProtocolData& data,
                                       const DateTime& time, bool snapshot);
    std::vector<std::pair<QString, ProtocolFinding>> tick(const DateTime& now);

private:
    // The last accepted update of one order.
    struct OrderSeen {
        qint64 updateId = 0;
        std::optional<QString> baseEndNodeId;
        std::optional<qint64> baseEndSequenceId;
        // The compact JSON of [nodes, edges] as received.
        std::string content;
    };
    struct Request {
        QString id;
        DateTime firstSeen;
        DateTime lastSeen;
        bool answered = false;
        bool reported = false;
    };
    // One robot.
    struct Device {
        std::optional<QString> stateTopic;
        std::optional<qint64> stateHeaderId;
        std::optional<QString> stateOrderId;
        std::optional<DateTime> stateTime;
        std::optional<QString> connectionState;
        bool silenceReported = false;
        // Oldest first, at most kOrdersPerRobot.
        std::vector<std::pair<QString, OrderSeen>> orders;
        std::optional<QString> lastOrderId;
        QSet<QString> cancelledOrders;
        // In the order of creation, with an index by request id.
        std::vector<Request> requests;
        QHash<QString, qsizetype> requestIndex;

        Request* request(const QString& id);
        Request& addRequest(const QString& id, const DateTime& time);
        // Forgets the requests last seen more than 300 s before `time`.
        void forgetRequests(const DateTime& time);
    };

    Device& _device(const QString& key);
    void _headerRules(const QString& topic, const ProtocolTopic& match, const VdaHeader& header,
                      const DateTime& time, bool snapshot, std::vector<ProtocolFinding>& findings);
    void _orderRules(Device& device, const VdaOrder& order, const ordered_json& object, bool version3,
                     std::vector<ProtocolFinding>& findings);
    static std::optional<QString> _structureProblems(const VdaOrder& order, bool version2);

    QHash<QString, qint64> _lastHeaderIds;
    // Robots by entity key, in the order of their first message.
    std::vector<std::unique_ptr<Device>> _robots;
    QHash<QString, Device*> _robotIndex;
};
