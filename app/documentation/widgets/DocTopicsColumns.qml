import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// The column widths of a topics table `width` wide: path and title share
// the free width equally, format, interval and status are as wide as their
// widest cell (the header's included).
Item {
    id: root

    property DocTopicsTableModel model: null
    readonly property real spacing: 12
    readonly property real formatWidth: Math.ceil(Math.max(formatHead.advanceWidth, formatCell.advanceWidth)) + 2
    readonly property real intervalWidth: Math.ceil(Math.max(intervalHead.advanceWidth, intervalCell.advanceWidth)) + 2
    readonly property real statusWidth: Math.ceil(Math.max(statusHead.advanceWidth, statusCell.advanceWidth)) + 2
    readonly property real sharedWidth: Math.max(0, (root.width - formatWidth - intervalWidth - statusWidth - 4 * spacing) / 2)

    visible: false
    height: 0

    readonly property font headFont: Qt.font({ pixelSize: 12, weight: Font.Medium })
    readonly property font cellFont: Qt.font({ pixelSize: 13 })

    TextMetrics { id: formatHead; font: root.headFont; text: VlmTr.t("doceditor.format.label") }
    TextMetrics { id: intervalHead; font: root.headFont; text: VlmTr.t("doceditor.interval.label") }
    TextMetrics { id: statusHead; font: root.headFont; text: VlmTr.t("doceditor.status.label") }
    TextMetrics { id: formatCell; font: root.cellFont; text: root.model ? root.model.widestFormat : "" }
    TextMetrics { id: intervalCell; font: root.cellFont; text: root.model ? root.model.widestInterval : "" }
    TextMetrics { id: statusCell; font: root.cellFont; text: root.model ? root.model.widestStatus : "" }
}
