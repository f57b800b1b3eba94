import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// A text field of the documentation screens: bound to the control named
// `controlName` of `form`, or to `control` when that is given; labelled
// above the input, with an optional helper text and, once the control is
// touched, its message (too long, no regular expression, no duration, …).
// Between `minLines` and `maxLines` lines high. The text comes from the
// control and goes back to it as typed, so it and the focus outlive any
// rebuild of the screen around it.
ColumnLayout {
    id: root

    property QtObject form: null
    property string controlName: ""
    property QtObject control: null
    property string label: ""
    property string helperText: ""
    property int minLines: 1
    property int maxLines: 1
    property bool monospace: false

    readonly property QtObject boundControl: root.control ? root.control : (root.form && root.controlName ? root.form.control(root.controlName) : null)
    readonly property bool multiLine: root.maxLines > 1
    // The input in use (a one-line field or the text area).
    readonly property Item input: root.multiLine ? area : line
    readonly property string errorText: root.boundControl
        ? (root.boundControl.touched, root.boundControl.errors, DocWidgets.errorText(root.boundControl)) : ""
    readonly property string shownText: root.boundControl && root.boundControl.value !== undefined && root.boundControl.value !== null
        ? String(root.boundControl.value) : ""

    signal accepted()

    // While it has the focus, the field shows whole with its message.
    DocKeepInView { target: root; active: root.input.activeFocus }

    spacing: 2
    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    Label {
        objectName: "docFieldLabel"
        Layout.fillWidth: true
        text: root.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: root.errorText !== "" ? CustomTheme.errorText
             : root.input.activeFocus ? CustomTheme.primaryText : CustomTheme.secondaryText
    }

    TextField {
        id: line
        objectName: "docFieldInput"
        visible: !root.multiLine
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        topPadding: 8
        bottomPadding: 8
        text: root.shownText
        font.family: root.monospace ? "Consolas" : Qt.application.font.family
        font.pixelSize: root.monospace ? 13 : 14
        selectByMouse: true
        onTextEdited: if (root.boundControl) root.boundControl.updateFromUser(text)
        onActiveFocusChanged: if (!activeFocus && root.boundControl) root.boundControl.markAsTouched()
        onAccepted: root.accepted()
    }

    ScrollView {
        id: areaScroll
        visible: root.multiLine
        Layout.fillWidth: true
        contentWidth: availableWidth
        readonly property real lineHeight: areaMetrics.height
        Layout.preferredHeight: Math.max(root.minLines * lineHeight, Math.min(root.maxLines * lineHeight, area.contentHeight))
                                + area.topPadding + area.bottomPadding
        clip: true

        TextArea {
            id: area
            objectName: "docFieldInput"
            text: root.multiLine ? root.shownText : ""
            wrapMode: TextEdit.Wrap
            topPadding: 8
            bottomPadding: 8
            font.family: root.monospace ? "Consolas" : Qt.application.font.family
            font.pixelSize: root.monospace ? 13 : 14
            selectByMouse: true
            textFormat: TextEdit.PlainText
            onTextChanged: if (activeFocus && root.boundControl && root.boundControl.value !== text) root.boundControl.updateFromUser(text)
            onActiveFocusChanged: if (!activeFocus && root.boundControl) root.boundControl.markAsTouched()
        }
    }
    FontMetrics { id: areaMetrics; font: area.font }

    Label {
        objectName: "docFieldHelper"
        Layout.fillWidth: true
        visible: text !== ""
        text: root.errorText !== "" ? root.errorText : root.helperText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: root.errorText !== "" ? CustomTheme.errorText : CustomTheme.secondaryText
    }
}
