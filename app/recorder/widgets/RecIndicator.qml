import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// The recording indicator of the application bar: while a recording
// connects, waits, records or reconnects, a pill with the recorder's state
// and figures; otherwise it takes no room. Tapping it shows the recorder tab
// (`tabIndex`). Where the bar gives it less room than the whole text needs
// (`availableWidth`), it shows the short form, the whole text in its tooltip.
Item {
    id: root

    property int tabIndex: 2
    // The application bar's foreground colour.
    property color foreground: "white"
    // The room the bar gives the pill; negative for as much as it needs.
    property real availableWidth: -1
    readonly property RecIndicatorState indicator: indicatorState
    // Whether the pill shows its short form.
    readonly property bool brief: availableWidth >= 0 && fullText.implicitWidth + pill.chrome > availableWidth
    signal showTab(int index)

    RecIndicatorState { id: indicatorState }

    visible: indicatorState.shown
    implicitWidth: visible ? pill.implicitWidth : 0
    implicitHeight: visible ? pill.implicitHeight : 0

    // The whole text's width, whichever form shows.
    Text {
        id: fullText
        visible: false
        text: indicatorState.styledText
        textFormat: Text.StyledText
        font: label.font
    }

    Rectangle {
        id: pill
        objectName: "recIndicatorPill"
        anchors.centerIn: parent
        // Everything but the text: the margins, the dot and the gap after it.
        readonly property real chrome: 24 + 8 + row.spacing
        implicitWidth: root.availableWidth >= 0 ? Math.min(row.implicitWidth + 24, root.availableWidth)
                                                : row.implicitWidth + 24
        implicitHeight: 28
        radius: height / 2
        color: indicatorState.look === "filled" ? CustomTheme.custom.recording
             : indicatorState.look === "lost" ? CustomTheme.primaryText
             : "transparent"
        border.width: indicatorState.look === "outlined" ? 2 : 0
        border.color: root.foreground

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: root.foreground
            }
            Text {
                id: label
                objectName: "recIndicatorText"
                anchors.verticalCenter: parent.verticalCenter
                // Even the short form yields to a very narrow bar.
                width: root.availableWidth >= 0 ? Math.min(implicitWidth, Math.max(0, root.availableWidth - pill.chrome))
                                                : implicitWidth
                elide: Text.ElideRight
                text: root.brief ? indicatorState.briefStyledText : indicatorState.styledText
                textFormat: Text.StyledText
                color: root.foreground
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }

        // A focus ring, so that the pill can be reached with the keyboard.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: root.foreground
            visible: tap.activeFocus
        }
    }

    AbstractButton {
        id: tap
        objectName: "recIndicatorButton"
        anchors.fill: pill
        focusPolicy: Qt.TabFocus
        hoverEnabled: true
        background: null
        contentItem: null
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: root.brief ? indicatorState.text + "\n" + VlmTr.t("recindicator.tooltip")
                                 : VlmTr.t("recindicator.tooltip")
        Accessible.name: indicatorState.text
        onClicked: root.showTab(root.tabIndex)
    }
}
