import QtQuick

// The recording indicator of the application bar. It shows nothing while no
// recording runs; tapping it shows the recorder tab (`tabIndex`).
Item {
    id: root

    property int tabIndex: 2
    signal showTab(int index)

    implicitWidth: 0
    implicitHeight: 0
}
