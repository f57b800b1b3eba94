import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// A one-line number field over a number control of `form`: the text is read
// as typed (blank or no number gives no value, a comma reads as a point)
// and shown as the number reads (whole numbers without decimals). With
// `whole`, text that is no whole number goes to the control as it stands,
// which then marks it.
ColumnLayout {
    id: root

    property QtObject form: null
    property string controlName: ""
    property string label: ""
    property string helperText: ""
    property bool whole: false

    readonly property QtObject boundControl: root.form && root.controlName ? root.form.control(root.controlName) : null
    readonly property alias input: field
    readonly property string errorText: root.boundControl
        ? (root.boundControl.touched, root.boundControl.errors, DocWidgets.errorText(root.boundControl)) : ""

    // While it has the focus, the field shows whole with its message.
    DocKeepInView { target: root; active: field.activeFocus }

    spacing: 2
    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    // Shows the control's value unless the typed text already stands for it.
    function showValue() {
        if (!root.boundControl) { field.text = ""; return }
        const v = root.boundControl.value
        const typed = root.whole ? DocWidgets.wholeNumberValue(field.text) : DocWidgets.numberValue(field.text)
        if (typed === v || (typed === null && (v === null || v === undefined))) return
        if (root.whole && typeof v === "string") return
        field.text = DocWidgets.numberText(v)
    }
    Component.onCompleted: showValue()
    onBoundControlChanged: showValue()
    Connections {
        target: root.boundControl
        function onValueChanged() { root.showValue() }
    }

    Label {
        Layout.fillWidth: true
        text: root.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: root.errorText !== "" ? CustomTheme.errorText : field.activeFocus ? CustomTheme.primaryText : CustomTheme.secondaryText
    }
    TextField {
        id: field
        objectName: "docNumberInput"
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        topPadding: 8
        bottomPadding: 8
        font.pixelSize: 14
        selectByMouse: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        onTextEdited: if (root.boundControl)
            root.boundControl.updateFromUser(root.whole ? DocWidgets.wholeNumberValue(text) : DocWidgets.numberValue(text))
        onActiveFocusChanged: if (!activeFocus && root.boundControl) root.boundControl.markAsTouched()
    }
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
