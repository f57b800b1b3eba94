import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The generator-kind dropdown of the dialogs that embed a generator editor:
// the kinds the model offers, by their names; choosing one switches the
// editor to that kind's fields.
ColumnLayout {
    id: root

    property GeneratorEditorModel model: null
    readonly property alias box: box

    spacing: 0

    Label {
        text: VlmTr.t("simulator.field.generator.label")
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }
    ComboBox {
        id: box
        objectName: "kindBox"
        Layout.fillWidth: true
        model: root.model ? root.model.availableTypeLabels : []
        currentIndex: root.model ? Math.max(0, root.model.availableTypeKeys.indexOf(root.model.typeKey)) : 0
        onActivated: index => root.model.typeKey = root.model.availableTypeKeys[index]
    }
}
