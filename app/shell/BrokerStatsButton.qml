import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// Opens the broker's statistics; only while the main connection is up.
ToolButton {
    id: root

    signal openRequested()

    enabled: AppProviders.connection.isConnected
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: VlmTr.t("brokerstatsbutton.tooltip")
    contentItem: VlmIcon {
        codePoint: VlmIcons.codePoint("show_chart")
        color: "white"
        opacity: root.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    onClicked: openRequested()
}
