import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit

// The standard modal dialog: a coloured header with icon and title, a
// scrollable body holding a markdown message or a given control, a divider
// and the kind's buttons. `finished(result)` reports the value it closes
// with (undefined for none); see VlmDialogController for the rules.
Popup {
    id: root

    property int type: BaseDialogType.Form
    // Already translated; the kind's default title when empty.
    property string title: ""
    // A code point; -1 for the kind's icon, 0 for none.
    property int icon: -1
    property string message: ""
    property Component content: null
    property var contentProperties: ({})
    // Run by the primary button and Enter; null disables the primary button.
    property var confirmAction: function() { return true }
    property bool showCancel: false
    // A fixed body width (at least the theme's least width); 0 for none.
    property real bodyWidth: 0
    // Whether a click outside closes the dialog.
    property bool dismissible: true
    // The theme of the place the dialog was opened from.
    property VlmThemeData themeData: null

    readonly property VlmDialogController controller: ctl
    readonly property Item contentObject: contentLoader.item
    readonly property Item primaryButton: type === BaseDialogType.Delete ? deleteButton : confirmButton
    readonly property Item noButtonItem: noBtn
    readonly property Item cancelButtonItem: cancelBtn
    readonly property Item bodyItem: bodyFlick
    readonly property Item headerItem: headerBox
    readonly property Item actionsItem: actions
    readonly property Item headerIconItem: headerIcon

    readonly property VlmThemeData effectiveTheme: themeData ? themeData : fallbackTheme
    readonly property VlmDialogThemeData dialogTheme: effectiveTheme.dialogThemeData
    readonly property bool dark: effectiveTheme.dark
    readonly property int headerIconCode: icon >= 0 ? icon : dialogTheme.headerIcon(type)
    readonly property string shownTitle: title.length > 0 ? title : VlmTr.t(ctl.defaultTitleKey)
    readonly property real contentPadding: dialogTheme.contentPadding
    readonly property real naturalBodyWidth: (content ? (contentLoader.item ? contentLoader.item.implicitWidth : 0)
                                                      : markdown.naturalWidth) + 2 * contentPadding
    readonly property real bodyBoxWidth: bodyWidth > 0 ? Math.max(dialogTheme.minWidth, bodyWidth)
        : Math.min(dialogTheme.maxWidth, Math.max(dialogTheme.minWidth, naturalBodyWidth))
    readonly property real roomHeight: parent ? parent.height - 2 * margins : 100000

    signal finished(var result)

    VlmThemeData { id: fallbackTheme }

    VlmDialogController {
        id: ctl
        type: root.type
        confirm.action: root.confirmAction
        onClosed: function(result) {
            if (root.visible) root.close()
            root.finished(result)
        }
    }

    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    margins: 24
    width: bodyBoxWidth
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.CloseOnEscape

    onAboutToShow: ctl.open()
    // A click outside (or any other close) ends the dialog with no value.
    onAboutToHide: ctl.dismiss()

    function handleEnter(event) {
        event.accepted = true
        var focused = scope.Window.activeFocusItem
        // A focused button takes Enter for itself.
        if (focused && focused !== scope && typeof focused.clicked === "function"
                && focused.checkable !== undefined) {
            focused.clicked()
            return
        }
        ctl.activate()
    }

    background: Rectangle {
        color: root.dialogTheme.dialogBackgroundColor(root.dark)
        radius: root.dialogTheme.borderRadius
    }

    contentItem: FocusScope {
        id: scope
        focus: true
        implicitWidth: root.bodyBoxWidth
        implicitHeight: column.implicitHeight

        Keys.onReturnPressed: function(event) { root.handleEnter(event) }
        Keys.onEnterPressed: function(event) { root.handleEnter(event) }
        Keys.onEscapePressed: function(event) {
            event.accepted = true
            ctl.dismiss()
        }

        VlmTheme {
            anchors.fill: parent
            themeData: root.effectiveTheme

            ColumnLayout {
                id: column
                anchors.fill: parent
                spacing: 0

                Rectangle {
                    id: headerBox
                    Layout.fillWidth: true
                    implicitHeight: headerRow.implicitHeight + 2 * root.dialogTheme.headerPaddingVertical
                    color: root.dialogTheme.headerBackgroundColor(root.type, root.dark)
                    radius: root.dialogTheme.borderRadius

                    Rectangle {
                        // Only the top corners are rounded.
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: parent.radius
                        color: parent.color
                    }

                    RowLayout {
                        id: headerRow
                        anchors.fill: parent
                        anchors.leftMargin: root.dialogTheme.headerPaddingHorizontal
                        anchors.rightMargin: root.dialogTheme.headerPaddingHorizontal
                        anchors.topMargin: root.dialogTheme.headerPaddingVertical
                        anchors.bottomMargin: root.dialogTheme.headerPaddingVertical
                        spacing: root.dialogTheme.headerIconSpacing

                        VlmIcon {
                            id: headerIcon
                            codePoint: root.headerIconCode
                            visible: codePoint > 0
                            size: 24
                            color: root.dialogTheme.headerForegroundColor(root.type, root.dark)
                            mirrorInRightToLeft: root.dialogTheme.questionIconMirrored
                                && (root.type === BaseDialogType.Confirm || root.type === BaseDialogType.YesNo)
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            activeFocusOnPress: false
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            text: root.shownTitle
                            color: root.dialogTheme.headerForegroundColor(root.type, root.dark)
                            font.pixelSize: 22
                        }
                    }
                }

                Flickable {
                    id: bodyFlick
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(0, Math.min(Math.max(root.dialogTheme.minHeight, bodyColumn.implicitHeight),
                        root.roomHeight - headerBox.height - errorLine.height - 1 - actions.implicitHeight))
                    contentWidth: width
                    contentHeight: bodyColumn.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    onHeightChanged: reveal.request()
                    onContentHeightChanged: reveal.request()

                    Item {
                        id: bodyColumn
                        width: bodyFlick.width
                        implicitHeight: (root.content ? contentLoader.height : markdown.height) + 2 * root.contentPadding

                        VlmMarkdownText {
                            id: markdown
                            visible: !root.content
                            x: root.contentPadding
                            y: root.contentPadding
                            width: parent.width - 2 * root.contentPadding
                            text: root.content ? "" : root.message
                        }

                        Loader {
                            id: contentLoader
                            x: root.contentPadding
                            y: root.contentPadding
                            width: parent.width - 2 * root.contentPadding
                            active: root.content !== null
                            sourceComponent: root.content
                            onLoaded: {
                                for (var key in root.contentProperties) item[key] = root.contentProperties[key]
                            }
                        }
                    }
                }

                VlmScrollReveal {
                    id: reveal
                    flickable: bodyFlick
                }

                VlmPlainText {
                    id: errorLine
                    Layout.fillWidth: true
                    Layout.leftMargin: root.contentPadding
                    Layout.rightMargin: root.contentPadding
                    Layout.bottomMargin: visible ? 8 : 0
                    visible: ctl.errorText.length > 0
                    text: ctl.errorText
                    color: root.effectiveTheme.color("error")
                    wrapMode: Text.Wrap
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: root.effectiveTheme.color("outline")
                    opacity: 0.3
                }

                Item {
                    id: actions

                    readonly property real pad: root.dialogTheme.actionsPadding
                    readonly property real gap: root.dialogTheme.actionsSpacing
                    readonly property real stackGap: root.dialogTheme.actionsOverflowSpacing
                    readonly property bool yesNo: root.type === BaseDialogType.YesNo
                    readonly property Item primary: root.primaryButton
                    // The button left of the primary one: No, or Cancel in other kinds.
                    readonly property Item second: yesNo ? noBtn : (root.showCancel ? cancelBtn : null)
                    // Cancel standing apart at the start of a yes/no row.
                    readonly property Item apart: yesNo && root.showCancel ? cancelBtn : null
                    readonly property real rowWidth: primary.implicitWidth
                        + (second ? gap + second.implicitWidth : 0)
                        + (apart ? gap + apart.implicitWidth : 0)
                    readonly property bool overflow: rowWidth > width - 2 * pad
                    readonly property real rowHeight: Math.max(primary.implicitHeight,
                        second ? second.implicitHeight : 0, apart ? apart.implicitHeight : 0)
                    readonly property real stackHeight: primary.implicitHeight
                        + (second ? stackGap + second.implicitHeight : 0)
                        + (apart ? stackGap + apart.implicitHeight : 0)

                    Layout.fillWidth: true
                    implicitHeight: 2 * pad + (overflow ? stackHeight : rowHeight)

                    VlmAsyncButton {
                        id: confirmButton
                        visible: root.type !== BaseDialogType.Delete
                        controller: ctl.confirm
                        pressesController: false
                        variant: 0
                        iconCodePoint: root.dialogTheme.confirmButtonIcon
                        label: VlmTr.t(ctl.primaryLabelKey)
                        x: actions.width - actions.pad - width
                        y: actions.pad
                        onClicked: ctl.activate()
                    }

                    VlmAsyncButton {
                        id: deleteButton
                        visible: root.type === BaseDialogType.Delete
                        controller: ctl.confirm
                        pressesController: false
                        showBusy: false
                        fillColor: root.dialogTheme.deleteButtonBackgroundColor(root.dark)
                        textColor: root.dialogTheme.deleteButtonForegroundColor(root.dark)
                        iconCodePoint: root.dialogTheme.deleteIcon
                        label: VlmTr.t(ctl.primaryLabelKey)
                        x: actions.width - actions.pad - width
                        y: actions.pad
                        onClicked: ctl.activate()
                    }

                    Button {
                        id: noBtn
                        visible: actions.yesNo
                        flat: true
                        text: VlmTr.t("vlm.common.no")
                        x: actions.overflow ? actions.width - actions.pad - width
                                            : actions.primary.x - actions.gap - width
                        y: actions.overflow ? actions.primary.y + actions.primary.height + actions.stackGap : actions.pad
                        onClicked: ctl.pressNo()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()

                        Rectangle {
                            anchors.fill: parent
                            anchors.topMargin: parent.topInset
                            anchors.bottomMargin: parent.bottomInset
                            color: "transparent"
                            radius: 4
                            border.width: 1
                            border.color: parent.Material.hintTextColor
                        }
                    }

                    Button {
                        id: cancelBtn
                        visible: root.showCancel
                        flat: true
                        text: VlmTr.t("Cancel")
                        x: actions.overflow ? actions.width - actions.pad - width
                           : actions.apart === cancelBtn ? actions.pad
                           : actions.primary.x - actions.gap - width
                        y: !actions.overflow ? actions.pad
                           : actions.apart === cancelBtn ? noBtn.y + noBtn.height + actions.stackGap
                           : actions.primary.y + actions.primary.height + actions.stackGap
                        onClicked: ctl.dismiss()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()

                        Rectangle {
                            anchors.fill: parent
                            anchors.topMargin: parent.topInset
                            anchors.bottomMargin: parent.bottomInset
                            color: "transparent"
                            radius: 4
                            border.width: 1
                            border.color: parent.Material.hintTextColor
                        }
                    }
                }
            }
        }
    }
}
