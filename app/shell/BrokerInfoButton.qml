import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// Opens what the broker said when it accepted the connection; only while
// connected with that acknowledgement at hand.
ToolButton {
    id: root

    signal openRequested()

    enabled: AppProviders.connection.isConnected && AppProviders.connection.hasBrokerInfo
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: VlmTr.t("brokerinfobutton.tooltip")
    contentItem: VlmIcon {
        codePoint: VlmIcons.codePoint("dns")
        color: "white"
        opacity: root.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    onClicked: openRequested()
}
