#pragma once

#include "app/model/recording/playback_options.h"

#include <QStringList>
#include <optional>

// Which of a recording's topics a playback plays, as the topic list of the
// recorder screens turns them on and off.
class PlaybackTopicChoice {
public:
    // The options' topics after turning `topic` on or off among the
    // recording's `topics`: none (every topic, also those the recording does
    // not list) once every listed topic is on, else the listed topics that
    // are on, in the recording's order.
    static std::optional<QStringList> toggled(const PlaybackOptions& options, const QStringList& topics,
                                              const QString& topic, bool on);
    // How many of `topics` the options play.
    static int playedCount(const PlaybackOptions& options, const QStringList& topics);
};
