#pragma once

#include "vlm_kit/src/service/errors.h"

#include <QStringList>

// A scan whose side connection was missing or lost, or whose subscribe call
// failed.
class RetainedConnectionLostException : public StateError {
public:
    RetainedConnectionLostException() : StateError(QStringLiteral("The connection to the broker was lost")) {}
};

// Clearing stopped at a topic: `cleared` holds the topics whose empty
// retained message went out before it, in order.
class RetainedClearException : public StateError {
public:
    RetainedClearException(QString message, QStringList cleared_, QString failedTopic_)
        : StateError(std::move(message)), cleared(std::move(cleared_)), failedTopic(std::move(failedTopic_)) {}
    QStringList cleared;
    QString failedTopic;
};
