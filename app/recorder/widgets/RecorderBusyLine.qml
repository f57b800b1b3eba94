import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The busy line of the recorder tab: while a long operation runs, its label
// and a progress bar (moving without end until it reports a fraction).
// Nothing shows while idle.
ColumnLayout {
    id: root

    // The recorder view model's edits.
    property RecordingEdits edits: null
    readonly property bool busy: edits !== null && edits.isBusy

    visible: busy
    spacing: 4

    Text {
        objectName: "recorderBusyLabel"
        Layout.fillWidth: true
        text: root.busy ? root.edits.busyLabel : ""
        elide: Text.ElideRight
        font.pixelSize: 14
        color: root.VlmTheme.of.color("onSurface")
    }
    ProgressBar {
        objectName: "recorderBusyProgress"
        Layout.fillWidth: true
        from: 0
        to: 1
        indeterminate: root.busy && root.edits.busyProgress < 0
        value: root.busy && root.edits.busyProgress >= 0 ? root.edits.busyProgress : 0
    }
}
