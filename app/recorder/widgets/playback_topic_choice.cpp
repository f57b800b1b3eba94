/*
 * Works out a playback's new topic list when one topic is switched, and counts the listed topics
 * that play, without changing the options passed in.
 */
#include "app/recorder/widgets/playback_topic_choice.h"

#include <QSet>

std::optional<QStringList> PlaybackTopicChoice::toggled(const PlaybackOptions& options, const QStringList& topics,
                                                        const QString& topic, bool on) {
    const QStringList& current = options.topics ? *options.topics : topics;
    QSet<QString> chosen(current.begin(), current.end());
    if (on) {
        chosen.insert(topic);
    } else {
        chosen.remove(topic);
    }
    // With topics a, b and c and none chosen, turning b off gives a, c; turning it on again gives
    // none.
    if (chosen.size() == topics.size()) return std::nullopt;
    QStringList out;
    for (const auto& listed : topics) {
        if (chosen.contains(listed)) out.append(listed);
    }
    return out;
}

int PlaybackTopicChoice::playedCount(const PlaybackOptions& options, const QStringList& topics) {
    int count = 0;
    for (const auto& topic : topics) {
        if (options.plays(topic)) ++count;
    }
    return count;
}
