#pragma once

#include <QString>

// A subscription the broker refused: its filter and the described reason.
struct SubscribeFailedEventArgs {
    QString topic;
    QString reason;
};
