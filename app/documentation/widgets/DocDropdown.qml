import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// A drop-down of the documentation screens bound to the control named
// `controlName` of `form`: one item per choice ({value, label}, in order),
// each shown by its label on one line; choosing one sets the control.
ColumnLayout {
    id: root

    property QtObject form: null
    property string controlName: ""
    property string label: ""
    property string helperText: ""
    property var choices: []

    readonly property QtObject boundControl: root.form && root.controlName ? root.form.control(root.controlName) : null
    readonly property alias box: box

    spacing: 2
    Layout.fillWidth: true
    Layout.alignment: Qt.AlignTop

    function indexOf(value) {
        for (let i = 0; i < root.choices.length; ++i) {
            const v = root.choices[i].value
            if (v === value || ((v === null || v === undefined) && (value === null || value === undefined))) return i
        }
        return -1
    }

    Label {
        Layout.fillWidth: true
        text: root.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 12
        color: box.activeFocus ? CustomTheme.primaryText : CustomTheme.secondaryText
    }
    ComboBox {
        id: box
        objectName: "docDropdownBox"
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        topInset: 0
        bottomInset: 0
        model: root.choices
        textRole: "label"
        currentIndex: root.boundControl ? root.indexOf(root.boundControl.value) : -1
        displayText: currentIndex < 0 ? "" : root.choices[currentIndex].label
        onActivated: index => { if (root.boundControl) root.boundControl.updateFromUser(root.choices[index].value) }
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: box.width
            highlighted: box.highlightedIndex === index
            contentItem: Label {
                text: modelData.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    Label {
        objectName: "docFieldHelper"
        Layout.fillWidth: true
        visible: text !== ""
        text: root.helperText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }
}
