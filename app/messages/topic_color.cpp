#include "app/messages/topic_color.h"

#include "app/common/utils/json_read.h"

#include <random>

const std::array<TopicColor, 11> TopicColor::defaultColors{
    TopicColor(0xFF3F51B5u),  // indigo
    TopicColor(0xFF2196F3u),  // blue
    TopicColor(0xFFE91E63u),  // pink
    TopicColor(0xFFFFD740u),  // amber accent
    TopicColor(0xFF673AB7u),  // deep purple
    TopicColor(0xFFFF9800u),  // orange
    TopicColor(0xFFFF5722u),  // deep orange
    TopicColor(0xFF795548u),  // brown
    TopicColor(0xFF4CAF50u),  // green
    TopicColor(0xFF009688u),  // teal
    TopicColor(0xFFCDDC39u),  // lime
};

TopicColor TopicColor::random() {
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, defaultColors.size() - 1);
    return defaultColors[pick(generator)];
}

ordered_json TopicColor::toJson() const {
    ordered_json j = ordered_json::object();
    j["color"] = std::uint64_t(color);
    return j;
}

TopicColor TopicColor::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A topic colour");
    // The integer part, kept to its low 32 bits: the four 8-bit channels.
    const qint64 whole = json_read::requireInteger(json, "color");
    return TopicColor(quint32(quint64(whole) & 0xFFFFFFFFu));
}
