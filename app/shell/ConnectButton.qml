import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// Connects the open project to its broker or disconnects it; with no project
// open it first asks for a new one. Red while disconnected or connecting,
// green while connected; its text and icons take whichever of black and white
// reads on that colour.
Button {
    id: root

    readonly property ConnectButtonController controller: ctl

    ConnectButtonController {
        id: ctl
        providers: AppProviders
        onErrorMessage: function(text) { AppProviders.showError(text) }
    }

    enabled: ctl.enabled
    hoverEnabled: true
    Material.background: ctl.state === ConnectButtonController.Connected ? CustomTheme.custom.success : CustomTheme.custom.danger
    Material.foreground: foregroundColor
    readonly property color foregroundColor: CustomTheme.getTextColor(Material.background)
    leftPadding: 14
    rightPadding: 16

    // As wide as the widest of its three states, so that what stands
    // beside it keeps its place when the state changes.
    readonly property real stableWidth: Math.ceil(leftPadding + rightPadding + 28 + 8
        + Math.max(connectText.implicitWidth, connectingText.implicitWidth, disconnectText.implicitWidth))
    Item {
        visible: false
        Text { id: connectText; text: VlmTr.t("connectbutton.connect.label"); font: label.font }
        Text { id: connectingText; text: VlmTr.t("connectbutton.connecting.label"); font: label.font }
        Text { id: disconnectText; text: VlmTr.t("connectbutton.disconnect.label"); font: label.font }
    }

    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: ctl.tooltip

    contentItem: RowLayout {
        spacing: 8

        BusyIndicator {
            visible: ctl.state === ConnectButtonController.Connecting
            running: visible
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            padding: 0
            Material.accent: root.foregroundColor
        }
        VlmIcon {
            visible: ctl.state !== ConnectButtonController.Connecting
            codePoint: VlmIcons.codePoint(ctl.state === ConnectButtonController.Connected ? "power" : "power_off")
            color: root.foregroundColor
            size: 20
        }
        Text {
            id: label
            objectName: "connectButtonLabel"
            text: VlmTr.t(ctl.labelKey)
            color: root.foregroundColor
            font.pixelSize: 14
            font.weight: Font.Medium
            font.capitalization: Font.AllUppercase
        }
    }

    background: Rectangle {
        implicitHeight: 36
        radius: 4
        color: root.Material.background
        opacity: root.down ? 0.85 : 1
    }

    onClicked: ctl.press()
}
