import QtQuick
import QtQuick.Controls
import VlmKit

// The body of the documentation tab.
Item {
    Label {
        anchors.centerIn: parent
        text: VlmTr.t("topicviewerpage.menuitem.documentation")
        opacity: 0.5
        font.pixelSize: 18
    }
}
