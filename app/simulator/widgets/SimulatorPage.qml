import QtQuick
import QtQuick.Controls
import VlmKit

// The body of the simulator tab.
Item {
    Label {
        anchors.centerIn: parent
        text: VlmTr.t("topicviewerpage.menuitem.simulator")
        opacity: 0.5
        font.pixelSize: 18
    }
}
