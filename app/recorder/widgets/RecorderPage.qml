import QtQuick
import QtQuick.Controls
import VlmKit

// The body of the recorder tab.
Item {
    Label {
        anchors.centerIn: parent
        text: VlmTr.t("topicviewerpage.menuitem.recorder")
        opacity: 0.5
        font.pixelSize: 18
    }
}
