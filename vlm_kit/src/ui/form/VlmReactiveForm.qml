import QtQuick
import QtQuick.Layouts

// The enclosing reactive form of its fields: they find `formGroup` here.
ColumnLayout {
    property QtObject formGroup: null
    readonly property bool vlmReactiveForm: true

    spacing: 0
}
