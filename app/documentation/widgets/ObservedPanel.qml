import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// What the last discovery observed on the selected node, read-only: the
// source line, the fact tiles, the spread of the intervals on a log scale,
// the parameter values, the user properties and the last payload. 360 wide,
// with a divider along its left edge; the close button turns the panel off.
Item {
    id: root

    property ObservedPanelModel model: null
    readonly property color dividerColor: "#c8c8c8"

    implicitWidth: 360

    Rectangle { width: 1; height: parent.height; color: root.dividerColor }

    component Small: Label {
        font.pixelSize: 12
        textFormat: Text.PlainText
        color: CustomTheme.secondaryText
    }
    component SectionTitle: Label {
        Layout.topMargin: 12
        font.pixelSize: 13
        font.weight: Font.Medium
        color: CustomTheme.primaryText
    }
    component Chip: Rectangle {
        property alias text: chipText.text
        radius: 10
        color: root.dividerColor
        implicitWidth: Math.min(chipText.implicitWidth + 16, 320)
        implicitHeight: chipText.implicitHeight + 6
        Label {
            id: chipText
            anchors.centerIn: parent
            width: parent.width - 16
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.family: "DejaVu Sans Mono"
            color: "#1f1f1f"
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.leftMargin: 1
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth - 18
            x: 10
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                Label {
                    objectName: "observedTitle"
                    Layout.fillWidth: true
                    text: VlmTr.t("docobserved.title")
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: CustomTheme.primaryText
                }
                ToolButton {
                    objectName: "observedClose"
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("docobserved.close.tooltip")
                    contentItem: VlmIcon {
                        codePoint: VlmIcons.codePoint("close")
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: if (root.model) root.model.close()
                }
            }
            Small {
                objectName: "observedSource"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.model ? root.model.sourceLine : ""
            }

            Flow {
                objectName: "observedTiles"
                Layout.fillWidth: true
                spacing: 0
                // By count: new facts with as many tiles relabel the tiles shown.
                Repeater {
                    objectName: "observedTileRepeater"
                    model: root.model ? root.model.tiles.length : 0
                    delegate: Column {
                        required property int index
                        readonly property var modelData: root.model && index < root.model.tiles.length
                                                         ? root.model.tiles[index] : ({ label: "", value: "", second: "" })
                        objectName: "observedTile"
                        width: 168
                        bottomPadding: 10
                        Small { width: 160; elide: Text.ElideRight; text: VlmTr.t(modelData.label) }
                        Label {
                            objectName: "observedTileValue"
                            width: 160
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: modelData.value
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            color: CustomTheme.primaryText
                        }
                        Label {
                            objectName: "observedTileSecond"
                            visible: modelData.second !== ""
                            width: 160
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: modelData.second
                            font.pixelSize: 12
                            color: CustomTheme.primaryText
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "observedSpread"
                visible: root.model !== null && root.model.hasSpread
                Layout.fillWidth: true
                spacing: 2
                SectionTitle { text: VlmTr.t("docobserved.spread.label") }
                ObservedIntervalStrip {
                    objectName: "observedStrip"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 24
                    p10Ms: root.model ? root.model.p10Ms : -1
                    p90Ms: root.model ? root.model.p90Ms : -1
                    medianMs: root.model ? root.model.medianMs : -1
                    maxMs: root.model ? root.model.maxMs : -1
                    trackColor: root.dividerColor
                    primaryColor: CustomTheme.primary
                }
                RowLayout {
                    Layout.fillWidth: true
                    Small { text: root.model ? root.model.minText : "" }
                    Item { Layout.fillWidth: true }
                    Small { text: root.model ? root.model.maxText : "" }
                }
            }

            ColumnLayout {
                objectName: "observedParameters"
                visible: root.model !== null && root.model.parameters.length > 0
                Layout.fillWidth: true
                spacing: 4
                SectionTitle { text: VlmTr.t("docobserved.instances.label") }
                // The chips come from list models changed in place: new facts
                // relabel the chips shown rather than building them anew.
                Repeater {
                    model: root.model ? root.model.parameterCount : 0
                    delegate: ColumnLayout {
                        id: parameterGroup
                        required property int index
                        Layout.fillWidth: true
                        spacing: 2
                        Small { text: root.model ? (root.model.parameterNames[parameterGroup.index] || "") : "" }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 4
                            Repeater {
                                model: root.model ? root.model.parameterChips(parameterGroup.index) : null
                                delegate: Chip { required property string chip; text: chip }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "observedUserProperties"
                visible: root.model !== null && root.model.userProperties.length > 0
                Layout.fillWidth: true
                spacing: 4
                SectionTitle { text: VlmTr.t("docobserved.userproperties.label") }
                Flow {
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: root.model ? root.model.userPropertyChips : null
                        delegate: Chip { required property string chip; objectName: "userPropertyChip"; text: chip }
                    }
                }
            }

            ColumnLayout {
                objectName: "observedLastPayload"
                visible: root.model !== null && root.model.hasLastPayload
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    SectionTitle { text: VlmTr.t("docobserved.lastpayload.label") }
                    Small {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideLeft
                        font.family: "DejaVu Sans Mono"
                        text: root.model ? root.model.lastPayloadLine : ""
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: payload.implicitHeight + 12
                    border.color: root.dividerColor
                    border.width: 1
                    color: "transparent"
                    TextEdit {
                        id: payload
                        objectName: "observedPayload"
                        x: 6; y: 6
                        width: parent.width - 12
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.NoWrap
                        clip: true
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 13
                        color: CustomTheme.primaryText
                        text: root.model ? root.model.lastPayload : ""
                    }
                }
            }
        }
    }
}
