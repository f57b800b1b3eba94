import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the discovery review: the summary of what was analysed (with
// the VDA 5050 hint box when the new topics follow that standard), four tabs
// with their item counts, the tab's items in a virtualised list beside the
// detail pane of the selected one, and Cancel and Apply. It ends with `true`
// (Apply), `false` (Cancel) or the hint ({majorVersion, interfaceName});
// `finished` reports that value and the simple dialog around it, when there
// is one, closes with it. Topics, payloads and names are plain text.
ColumnLayout {
    id: root

    property ReviewViewmodel review: null
    // The simple dialog around this body.
    property var dialog: null


    signal finished(var result)

    readonly property var tabNames: ["templates", "added", "changed", "notSeen"]
    readonly property var summary: review ? review.summary : ({})
    readonly property var detail: review ? review.detail : ({})
    readonly property color hintColor: CustomTheme.secondaryText
    readonly property string mono: "DejaVu Sans Mono"

    // The height the dialog's frame gives before it scrolls; none outside a
    // frame. Within it the summary scrolls (down to three lines) and the
    // list and detail shrink (down to 240) so that the whole dialog, its
    // hint button and its buttons stay in view.
    readonly property real heightLimit: root.dialog && root.dialog.bodyMaxHeight !== undefined
                                        ? root.dialog.bodyMaxHeight : Infinity
    readonly property real fixedHeight: {
        let items = 3  // summary, tabs, body
        let h = tabsRow.implicitHeight
        if (hintBox.visible) { items += 1; h += hintBox.implicitHeight }
        if (actionsHolder.visible) { items += 1; h += actionsHolder.implicitHeight }
        return h + root.spacing * (items - 1)
    }
    readonly property real summaryHeight: {
        const natural = summaryRow.implicitHeight
        return Math.min(natural, Math.max(Math.min(natural, 64), root.heightLimit - root.fixedHeight - 440))
    }
    readonly property real bodyHeight: Math.max(240, Math.min(440, root.heightLimit - root.fixedHeight - root.summaryHeight))

    function close(value) {
        root.finished(value)
        if (root.dialog) root.dialog.controller.closeWith(value)
    }

    spacing: 12
    implicitWidth: 960

    component Note: RowLayout {
        property string text: ""
        spacing: 8
        VlmIcon { codePoint: 0xE88E; size: 18; color: root.hintColor }  // info
        VlmPlainText {
            Layout.fillWidth: true
            text: parent.text
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: CustomTheme.primaryText
        }
    }
    component Heading: VlmPlainText {
        Layout.fillWidth: true
        font.pixelSize: 14
        font.weight: Font.Medium
        color: CustomTheme.primaryText
        wrapMode: Text.WrapAnywhere
    }
    component MonoLine: VlmPlainText {
        Layout.fillWidth: true
        font.family: root.mono
        font.pixelSize: 12
        elide: Text.ElideRight
        maximumLineCount: 1
        color: CustomTheme.primaryText
    }

    // Summary --------------------------------------------------------------------
    Flickable {
        id: summaryArea
        objectName: "reviewSummaryArea"
        Layout.fillWidth: true
        Layout.preferredHeight: root.summaryHeight
        contentHeight: summaryRow.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {
            id: summaryBar
            objectName: "reviewSummaryScrollBar"
            policy: summaryArea.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        RowLayout {
            id: summaryRow
            width: summaryArea.width - (summaryArea.interactive ? summaryBar.width + 8 : 0)
            spacing: 12
            VlmIcon { codePoint: 0xE87A; size: 28; color: CustomTheme.primary; Layout.alignment: Qt.AlignTop }  // explore
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                VlmPlainText {
                    objectName: "reviewSummary"
                    Layout.fillWidth: true
                    text: root.summary.line || ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: CustomTheme.primaryText
                }
                VlmPlainText {
                    objectName: "reviewDropped"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: root.summary.warning || ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: CustomTheme.errorText
                }
                Repeater {
                    objectName: "reviewErrors"
                    model: root.summary.errors || []
                    VlmPlainText {
                        objectName: "reviewError"
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: CustomTheme.errorText
                    }
                }
            }
        }
    }

    // The VDA 5050 hint ---------------------------------------------------------
    Rectangle {
        id: hintBox
        objectName: "reviewHintBox"
        Layout.fillWidth: true
        visible: (root.summary.hint || "") !== ""
        implicitHeight: hintRow.implicitHeight + 16
        radius: 4
        color: Qt.rgba(CustomTheme.primary.r, CustomTheme.primary.g, CustomTheme.primary.b, 0.08)
        border.color: Qt.rgba(CustomTheme.primary.r, CustomTheme.primary.g, CustomTheme.primary.b, 0.4)
        RowLayout {
            id: hintRow
            anchors.fill: parent
            anchors.margins: 8
            spacing: 12
            VlmIcon { codePoint: 0xE333; size: 24; color: CustomTheme.primary }  // precision_manufacturing / machine
            VlmPlainText {
                objectName: "reviewHintText"
                Layout.fillWidth: true
                text: root.summary.hint || ""
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: CustomTheme.primaryText
            }
            Button {
                objectName: "reviewHintButton"
                text: VlmTr.t("docreview.vda5050.button")
                flat: true
                onClicked: root.close(root.review.hintResult())
            }
        }
    }

    // Tabs -------------------------------------------------------------------------
    Row {
        id: tabsRow
        objectName: "reviewTabs"
        Layout.fillWidth: true
        spacing: 0
        Repeater {
            model: root.tabNames
            delegate: AbstractButton {
                id: tabButton
                objectName: "reviewTab_" + modelData
                required property string modelData
                required property int index
                readonly property bool current: root.review !== null && root.review.tab === index
                implicitHeight: 44
                implicitWidth: tabRow.implicitWidth + 32
                activeFocusOnTab: true
                onClicked: root.review.selectTabIndex(index)
                Keys.onSpacePressed: root.review.selectTabIndex(index)
                contentItem: Item {
                    RowLayout {
                        id: tabRow
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            text: VlmTr.t("docreview.tab." + tabButton.modelData)
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: tabButton.current ? CustomTheme.primary : root.hintColor
                        }
                        Rectangle {
                            implicitWidth: Math.max(22, badge.implicitWidth + 12)
                            implicitHeight: 20
                            radius: 10
                            color: tabButton.current ? CustomTheme.primary : CustomTheme.shade(200)
                            Text {
                                id: badge
                                objectName: "reviewBadge_" + tabButton.modelData
                                anchors.centerIn: parent
                                text: root.review ? String(root.review.countOfTab(tabButton.index)) : "0"
                                font.pixelSize: 12
                                color: tabButton.current ? "white" : CustomTheme.primaryText
                            }
                        }
                    }
                }
                background: Item {
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: CustomTheme.primary
                        visible: tabButton.current
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: CustomTheme.primary
                        opacity: tabButton.visualFocus ? 0.12 : tabButton.hovered ? 0.06 : 0
                    }
                }
            }
        }
    }

    // Body -------------------------------------------------------------------------
    Item {
        objectName: "reviewBody"
        Layout.fillWidth: true
        Layout.preferredHeight: root.bodyHeight

        VlmPlainText {
            objectName: "reviewEmpty"
            anchors.centerIn: parent
            visible: root.review !== null && list.count === 0
            text: root.review ? VlmTr.t("docreview.empty." + root.tabNames[root.review.tab]) : ""
            font.pixelSize: 14
            color: root.hintColor
        }

        Rectangle {
            anchors.fill: parent
            visible: list.count > 0
            color: "transparent"
            border.color: CustomTheme.shade(300)
            radius: 4

            ListView {
                id: list
                objectName: "reviewList"
                x: 1; y: 1
                width: 380
                height: parent.height - 2
                clip: true
                model: root.review ? root.review.rows : null
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: true
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}
                currentIndex: root.review ? root.review.selectedRow : -1
                Keys.onUpPressed: if (currentIndex > 0) root.review.selectRow(currentIndex - 1)
                Keys.onDownPressed: if (currentIndex + 1 < count) root.review.selectRow(currentIndex + 1)
                Keys.onSpacePressed: if (currentItem && currentItem.checkable)
                    root.review.setRowChecked(currentIndex, !currentItem.checked)

                delegate: Item {
                    id: row
                    objectName: "reviewRow"
                    required property int index
                    required property string title
                    required property string subtitle
                    required property bool checkable
                    required property bool checked
                    required property bool isSelected
                    width: ListView.view.width
                    height: Math.max(56, rowLayout.implicitHeight + 12)

                    Rectangle {
                        anchors.fill: parent
                        color: CustomTheme.primary
                        opacity: row.isSelected ? 0.12 : hover.hovered ? 0.05 : 0
                    }
                    Rectangle {
                        visible: row.isSelected
                        width: 3
                        height: parent.height
                        color: CustomTheme.primary
                    }
                    Rectangle {
                        visible: row.isSelected && list.activeFocus
                        anchors.fill: parent
                        color: "transparent"
                        border.color: CustomTheme.primary
                        border.width: 2
                    }
                    RowLayout {
                        id: rowLayout
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: row.checkable ? 4 : 16
                        anchors.rightMargin: 8
                        spacing: 2
                        CheckBox {
                            objectName: "reviewRowCheck"
                            visible: row.checkable
                            checked: row.checked
                            focusPolicy: Qt.NoFocus
                            onToggled: root.review.setRowChecked(row.index, checked)
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            VlmPlainText {
                                objectName: "reviewRowTitle"
                                Layout.fillWidth: true
                                text: row.title
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: root.mono
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: CustomTheme.primaryText
                            }
                            VlmPlainText {
                                objectName: "reviewRowSubtitle"
                                Layout.fillWidth: true
                                visible: row.subtitle !== ""
                                text: row.subtitle
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 12
                                color: root.hintColor
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(200) }
                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: {
                            list.forceActiveFocus()
                            root.review.selectRow(row.index)
                        }
                    }
                }
            }

            Rectangle { x: 381; y: 1; width: 1; height: parent.height - 2; color: CustomTheme.shade(300) }

            ScrollView {
                id: detailScroll
                objectName: "reviewDetail"
                x: 382; y: 1
                width: parent.width - 383
                height: parent.height - 2
                clip: true
                contentWidth: availableWidth

                ColumnLayout {
                    id: detailColumn
                    width: detailScroll.availableWidth - 32
                    x: 16
                    y: 12
                    spacing: 10

                    Heading {
                        objectName: "reviewDetailHeading"
                        visible: text !== ""
                        text: root.detail.heading || ""
                        font.family: root.mono
                        font.pixelSize: 13
                    }

                    // A new item ---------------------------------------------------
                    Flow {
                        objectName: "reviewNameFields"
                        Layout.fillWidth: true
                        visible: root.detail.kind === "new" && root.review.parameterNames.length > 0
                        spacing: 12
                        Repeater {
                            model: root.review ? root.review.parameterNames : []
                            delegate: ColumnLayout {
                                id: nameField
                                required property string modelData
                                readonly property var control: root.review && root.review.namesForm
                                                               ? root.review.namesForm.control(modelData) : null
                                readonly property string error: (root.detail.fieldErrors || {})[modelData] || ""
                                width: 200
                                spacing: 2
                                VlmPlainText {
                                    text: (root.detail.fieldLabels || {})[nameField.modelData] || ""
                                    font.pixelSize: 12
                                    color: root.hintColor
                                    elide: Text.ElideRight
                                    Layout.preferredWidth: 200
                                }
                                TextField {
                                    objectName: "reviewNameField_" + nameField.modelData
                                    Layout.preferredWidth: 200
                                    text: nameField.control ? String(nameField.control.value) : ""
                                    font.family: root.mono
                                    font.pixelSize: 13
                                    onTextEdited: if (nameField.control) nameField.control.updateFromUser(text)
                                    onActiveFocusChanged: if (!activeFocus && nameField.control) nameField.control.markAsTouched()
                                }
                                VlmPlainText {
                                    objectName: "reviewNamePattern"
                                    Layout.preferredWidth: 200
                                    visible: text !== ""
                                    text: (root.detail.fieldPatterns || {})[nameField.modelData] || ""
                                    font.family: root.mono
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: root.hintColor
                                }
                                VlmPlainText {
                                    objectName: "reviewNameError"
                                    Layout.preferredWidth: 200
                                    visible: text !== ""
                                    text: nameField.error
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: CustomTheme.errorText
                                }
                            }
                        }
                    }

                    Flow {
                        objectName: "reviewFacts"
                        Layout.fillWidth: true
                        visible: root.detail.kind === "new"
                        spacing: 20
                        Repeater {
                            model: root.detail.facts || []
                            delegate: Column {
                                required property var modelData
                                spacing: 2
                                VlmPlainText { text: modelData.label; font.pixelSize: 12; color: root.hintColor }
                                VlmPlainText {
                                    objectName: "reviewFactValue"
                                    text: modelData.value
                                    font.pixelSize: 14
                                    color: CustomTheme.primaryText
                                }
                            }
                        }
                    }

                    Heading {
                        visible: (root.detail.topics || []).length > 0
                        text: VlmTr.t("docreview.topics.label")
                    }
                    Column {
                        Layout.fillWidth: true
                        visible: (root.detail.topics || []).length > 0
                        Repeater {
                            model: root.detail.topics || []
                            MonoLine { objectName: "reviewTopicLine"; required property string modelData; text: modelData; width: parent.width }
                        }
                    }

                    Heading {
                        visible: (root.detail.replaces || []).length > 0
                        text: VlmTr.t("docreview.replaces.label")
                    }
                    Column {
                        Layout.fillWidth: true
                        visible: (root.detail.replaces || []).length > 0
                        Repeater {
                            model: root.detail.replaces || []
                            MonoLine { objectName: "reviewReplacesLine"; required property string modelData; text: modelData; width: parent.width }
                        }
                    }

                    Heading {
                        visible: root.detail.hasPayload === true
                        text: VlmTr.t("docreview.example.label")
                    }
                    Rectangle {
                        visible: root.detail.hasPayload === true
                        Layout.fillWidth: true
                        implicitHeight: Math.min(payloadText.implicitHeight, payloadText.font.pixelSize * 1.4 * 6) + 16
                        color: CustomTheme.shade(50)
                        border.color: CustomTheme.shade(300)
                        radius: 4
                        clip: true
                        Flickable {
                            anchors.fill: parent
                            anchors.margins: 8
                            contentHeight: payloadText.implicitHeight
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            TextEdit {
                                id: payloadText
                                objectName: "reviewPayload"
                                width: parent.width
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.WrapAnywhere
                                text: root.detail.payload || ""
                                font.family: root.mono
                                font.pixelSize: 13
                                color: CustomTheme.primaryText
                            }
                        }
                    }

                    RowLayout {
                        objectName: "reviewIgnoreRow"
                        visible: root.detail.showIgnore === true
                        Layout.fillWidth: true
                        CheckBox {
                            objectName: "reviewIgnoreCheck"
                            checked: root.detail.ignore === true
                            onToggled: root.review.setSelectedIgnore(checked)
                        }
                        VlmPlainText {
                            Layout.fillWidth: true
                            text: root.detail.ignoreText || ""
                            wrapMode: Text.WrapAnywhere
                            font.pixelSize: 13
                            color: CustomTheme.primaryText
                        }
                    }

                    // A changed item -------------------------------------------
                    Column {
                        id: table
                        objectName: "reviewDifferences"
                        visible: root.detail.kind === "changed"
                        Layout.fillWidth: true
                        spacing: 0
                        // Shares of 3, 2 and 2 of what the fixed adopt column leaves.
                        readonly property real flexible: Math.max(0, detailColumn.width - 56)
                        function columnWidth(i) { return i === 3 ? 56 : table.flexible * [3, 2, 2][i] / 7 }
                        Row {
                            height: 32
                            Repeater {
                                model: ["field", "documented", "observed", "adopt"]
                                VlmPlainText {
                                    required property string modelData
                                    required property int index
                                    width: table.columnWidth(index)
                                    height: 32
                                    rightPadding: 8
                                    verticalAlignment: Text.AlignVCenter
                                    horizontalAlignment: index === 3 ? Text.AlignHCenter : Text.AlignLeft
                                    text: VlmTr.t("docreview." + modelData + ".label")
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    elide: Text.ElideRight
                                    color: root.hintColor
                                }
                            }
                        }
                        Rectangle { width: table.width; height: 1; color: CustomTheme.shade(300) }
                        Repeater {
                            model: root.detail.kind === "changed" ? root.detail.differences : []
                            delegate: Row {
                                id: differenceRow
                                objectName: "reviewDifferenceRow"
                                required property var modelData
                                required property int index
                                readonly property real cellHeight: Math.max(40, fieldCell.implicitHeight, documentedCell.implicitHeight,
                                                                             observedCell.implicitHeight)
                                component Cell: VlmPlainText {
                                    height: differenceRow.cellHeight
                                    rightPadding: 8
                                    verticalAlignment: Text.AlignVCenter
                                    wrapMode: Text.WrapAnywhere
                                    font.pixelSize: 13
                                    color: CustomTheme.primaryText
                                }
                                Cell { id: fieldCell; objectName: "reviewDifferenceField"; width: table.columnWidth(0); text: differenceRow.modelData.field }
                                Cell {
                                    id: documentedCell
                                    objectName: "reviewDifferenceDocumented"
                                    width: table.columnWidth(1)
                                    text: differenceRow.modelData.documented
                                }
                                Cell {
                                    id: observedCell
                                    objectName: "reviewDifferenceObserved"
                                    width: table.columnWidth(2)
                                    text: differenceRow.modelData.observed
                                }
                                Item {
                                    width: table.columnWidth(3)
                                    height: differenceRow.cellHeight
                                    CheckBox {
                                        objectName: "reviewAdoptCheck"
                                        anchors.centerIn: parent
                                        checked: differenceRow.modelData.adopt === true
                                        onToggled: root.review.setSelectedAdopt(differenceRow.index, checked)
                                    }
                                }
                            }
                        }
                    }
                    Note {
                        visible: root.detail.kind === "changed"
                        Layout.fillWidth: true
                        text: VlmTr.t("docreview.changed.note")
                    }
                    Note {
                        objectName: "reviewNotSeenNote"
                        visible: root.detail.kind === "notSeen"
                        Layout.fillWidth: true
                        text: VlmTr.t("docreview.notseen.note")
                    }
                }
            }
        }
    }

    // Actions: Cancel and Apply, which the dialog frame pins under the body.
    Item {
        id: actionsHolder
        Layout.fillWidth: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 8
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "reviewCancel"
            Layout.preferredWidth: 160
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.close(false)
        }
        FilledButton {
            objectName: "reviewApply"
            Layout.preferredWidth: 160
            text: VlmTr.t("docreview.apply.button")
            enabled: root.review !== null && root.review.canApply
            onClicked: root.close(true)
        }
    }
}
