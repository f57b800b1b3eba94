#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

// A subscription the broker refused: its filter and the described reason,
// none when the broker gave no reason code that has a text.
struct SubscribeFailedEventArgs {
    QString topic;
    std::optional<QString> reason;
    bool operator==(const SubscribeFailedEventArgs&) const = default;
};

Q_DECLARE_METATYPE(SubscribeFailedEventArgs)
