import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The left column of the documentation tab: the head with the counts and
// the rows of the documentation's level tree, with their selection bar,
// expanders, styled parameter levels and marks. Everything comes from the
// tree's row model; the column keeps no state of its own.
Item {
    id: root

    property DocTreeRowModel rows: null

    // A secondary click on a row: its path ("" for the root row) and where,
    // in `item`'s coordinates.
    signal menuRequested(string path, bool isRoot, Item item, real x, real y)

    implicitWidth: 320
    width: 320

    readonly property color hintColor: CustomTheme.secondaryText

    // The divider to the editor.
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: CustomTheme.shade(300) }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            spacing: 8
            Label {
                text: VlmTr.t("doctree.title")
                font.pixelSize: 16
                font.weight: Font.Medium
                color: CustomTheme.primaryText
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "docTreeCounts"
                visible: root.rows !== null && root.rows.projectOpen
                text: root.rows ? VlmTr.plural("doctree.counts", root.rows.topicCount, [String(root.rows.topicCount), String(root.rows.undocumentedCount)]) : ""
                font.pixelSize: 12
                font.family: "DejaVu Sans Mono"
                color: root.hintColor
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.rows !== null && root.rows.projectOpen

            ListView {
                id: list
                objectName: "docTreeList"
                anchors.fill: parent
                clip: true
                model: root.rows
                // A search swaps most rows at once: delegates are kept in a
                // pool and given their new rows rather than built anew.
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: rowDelegate
            }

            Label {
                objectName: "docTreeWatermark"
                visible: root.rows !== null && root.rows.empty
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: VlmTr.t("doctree.watermark")
                font.pixelSize: 20
                color: root.hintColor
            }
        }
        Item { Layout.fillHeight: true; visible: !(root.rows !== null && root.rows.projectOpen) }
    }

    Component {
        id: rowDelegate

        Rectangle {
            id: row
            objectName: "docRow:" + model.path
            required property var model
            required property int index
            readonly property bool selected: model.selected === true
            // Where the row's content starts: the bar and inset share it.
            readonly property real contentX: 8 + 20 * model.depth
            width: ListView.view ? ListView.view.width : 0
            height: 32
            // A row waiting in the pool for its next level shows nothing.
            ListView.onPooled: row.visible = false
            ListView.onReused: row.visible = true
            color: selected ? Qt.rgba(CustomTheme.primary.r, CustomTheme.primary.g, CustomTheme.primary.b, 0.12) : "transparent"
            Behavior on color { ColorAnimation { duration: 200 } }

            Rectangle {
                objectName: "docSelectionBar"
                visible: row.selected
                width: 3
                height: parent.height
                color: CustomTheme.primary
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => {
                    if (mouse.button === Qt.LeftButton)
                        root.rows.select(row.model.path)
                    else
                        root.menuRequested(row.model.path, row.model.isRoot === true, row, mouse.x, mouse.y)
                }
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: row.contentX
                anchors.rightMargin: 8
                spacing: 6

                // The leading mark: the book, an expander, the topic dot or nothing.
                Item {
                    objectName: "docLeading"
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    VlmIcon {
                        objectName: "docBook"
                        visible: row.model.isRoot === true
                        anchors.centerIn: parent
                        codePoint: 0xE865  // book
                        size: 18
                        color: CustomTheme.secondaryText
                    }
                    AbstractButton {
                        id: expander
                        objectName: "docExpander"
                        visible: row.model.isRoot !== true && row.model.hasChildren === true && root.rows !== null && !root.rows.isFiltered
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        focusPolicy: Qt.NoFocus
                        background: Rectangle {
                            radius: 12
                            color: expander.hovered ? CustomTheme.shade(100) : "transparent"
                        }
                        contentItem: VlmIcon {
                            codePoint: row.model.expanded ? 0xE5CF : 0xE5CC  // expand_more, chevron_right
                            size: 20
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: CustomTheme.primaryText
                        }
                        onClicked: root.rows.toggleExpanded(row.model.path)
                    }
                    Rectangle {
                        objectName: "docTopicDot"
                        visible: row.model.isRoot !== true && !expander.visible && row.model.isTopic === true
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: 5
                        color: "#9E9E9E"
                    }
                }

                // The name: the root's title, or the level with its parameter styled.
                Item {
                    objectName: "docName"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        Text {
                            objectName: "docNamePrefix"
                            width: Math.min(implicitWidth, parent.width)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: row.model.isRoot ? (row.model.name !== "" ? row.model.name : VlmTr.t("doctree.root.label"))
                                                   : (row.model.name === "" ? " " : row.model.prefix)
                            font.pixelSize: 14
                            font.weight: row.selected ? Font.Medium : Font.Normal
                            color: CustomTheme.primaryText
                        }
                        Text {
                            objectName: "docNameParameter"
                            visible: row.model.parameter !== ""
                            textFormat: Text.PlainText
                            text: "{" + row.model.parameter + "}"
                            font.pixelSize: 14
                            font.italic: true
                            font.weight: row.selected ? Font.Medium : Font.Normal
                            color: CustomTheme.primary
                        }
                        Text {
                            objectName: "docNameSuffix"
                            visible: row.model.parameter !== "" && row.model.suffix !== ""
                            textFormat: Text.PlainText
                            text: row.model.suffix
                            font.pixelSize: 14
                            font.weight: row.selected ? Font.Medium : Font.Normal
                            color: CustomTheme.primaryText
                        }
                    }
                }

                // The tags: finding, undocumented, review and status.
                VlmIcon {
                    objectName: row.model.severity === 2 ? "docErrorMark" : "docWarningMark"
                    visible: row.model.severity > 0
                    codePoint: row.model.severity === 2 ? 0xE000 : (row.model.severity === 1 ? 0xE002 : 0)  // error, warning
                    size: 18
                    color: row.model.severity === 2 ? CustomTheme.error : CustomTheme.custom.warning
                    HoverHandler { id: findingHover }
                    ToolTip.visible: findingHover.hovered
                    ToolTip.text: VlmTr.t("doctree.findings.tooltip")
                }
                VlmIcon {
                    objectName: "docUndocumentedMark"
                    visible: row.model.undocumented === true
                    codePoint: 0xE745  // edit_note
                    size: 18
                    color: root.hintColor
                    HoverHandler { id: undocumentedHover }
                    ToolTip.visible: undocumentedHover.hovered
                    ToolTip.text: VlmTr.t("doctree.undocumented.tooltip")
                }
                Rectangle {
                    objectName: "docReviewBadge"
                    visible: row.model.review !== ""
                    implicitHeight: 20
                    implicitWidth: reviewText.implicitWidth + 14
                    radius: 10
                    color: CustomTheme.shade(100)
                    Text {
                        id: reviewText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: row.model.review !== "" ? VlmTr.t("doctree.review." + row.model.review) : ""
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: CustomTheme.primaryText
                    }
                }
                Rectangle {
                    objectName: "docStatusBadge"
                    visible: row.model.status !== ""
                    implicitHeight: 20
                    implicitWidth: statusText.implicitWidth + 14
                    radius: 10
                    color: "transparent"
                    border.width: 1
                    border.color: CustomTheme.shade(300)
                    Text {
                        id: statusText
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: row.model.status
                        font.pixelSize: 11
                        color: root.hintColor
                    }
                }
            }
        }
    }
}
