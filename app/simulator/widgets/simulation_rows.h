#pragma once

#include <QString>
#include <QVariantMap>
#include <vector>

class SimulatedDevice;
class SimulatorViewmodel;

// One row of the simulation list: a unique key (which stays while the row's
// object does, so that views keep the row's item) and what the row shows,
// all texts already made.
struct SimulationListRow {
    QString key;
    QVariantMap data;

    bool operator==(const SimulationListRow& other) const { return key == other.key && data == other.data; }
};

// The rows of the simulation list made from the view model, one device at a
// time: its header and, while it is unfolded, one row per topic, recorded
// topic, robot or edge node (or a line saying it has no topics).
//
// Every row holds "kind" ("header", "topic", "recorded", "robot", "node",
// "empty") and "deviceId". Icons are code points of the Material icon font;
// "tone" names the colour the screen gives an icon ("running", "error",
// "warning", "idle").
class SimulationRows {
public:
    SimulationRows() = delete;

    // The rows of every device, in the simulation's order.
    static std::vector<SimulationListRow> of(const SimulatorViewmodel& viewmodel);
    static std::vector<SimulationListRow> ofDevice(const SimulatorViewmodel& viewmodel, const SimulatedDevice& device);

    // The header's caption (the text after the instance chip).
    static QString captionOf(const SimulatorViewmodel& viewmodel, const SimulatedDevice& device);

    // The number of an edge node's last message, "seq " and one before its
    // next (modulo 256), once the node was born and has sent; else "–".
    static QString lastSeqText(int seq, int bdSeq, qint64 sent);

    // Glyphs of the Material icon font.
    static constexpr int kPlayIcon = 0xE037;
    static constexpr int kStopIcon = 0xE047;
    static constexpr int kErrorIcon = 0xE000;
    static constexpr int kWarningIcon = 0xE002;
    static constexpr int kBrokenLinkIcon = 0xE16F;
    static constexpr int kHourglassIcon = 0xE88B;
    static constexpr int kHistoryIcon = 0xE889;
    static constexpr int kHubIcon = 0xE335;
    static constexpr int kRobotIcon = 0xF049;
};
