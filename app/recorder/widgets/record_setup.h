#pragma once

#include "app/messages/topic_subscription.h"
#include "app/model/recording/recorder_config.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>
#include <vector>

class RecordingLibrary;

// What the record dialog starts from: the configuration it proposes and the
// topic filters it offers.
class RecordSetup {
public:
    // The translated default name for the first n from 1 on that no
    // recording's name holds, ignoring letter case; one empty include
    // filter; every other value from the last configuration (its filters
    // excepted), or the defaults without one.
    static QCoro::Task<RecorderConfig> initialConfig(RecordingLibrary& library, std::optional<RecorderConfig> last);
    static RecorderConfig initialConfig(const QStringList& takenNames, const std::optional<RecorderConfig>& last);

    // The project's subscription filters (a shared subscription as the plain
    // filter behind its group), then the last configuration's non-empty
    // include filters; each text once, in first-seen order.
    static QStringList filterSuggestions(const std::vector<TopicSubscription>& subscriptions,
                                         const std::optional<RecorderConfig>& last);
    // "$share/g/a/b" → "a/b"; a text without a "/" after the group stays.
    static QString withoutShare(const QString& filter);
};
