import QtQuick
import QtQuick.Controls
import Ombrix

// Shows snack bars one after another at the bottom of the page: an error as
// plain text on a darker shade of the theme's error colour (white on the
// error colour itself reads at 4:1 only), information on the plain dark
// grey; 10 seconds each.
Item {
    id: root

    property var queue: []
    readonly property string shownText: bar.visible ? label.text : ""
    // How long one message stays, in milliseconds.
    property int duration: 10000

    property bool _plain: false

    function showError(text) {
        queue = queue.concat([{ text: text, plain: false }])
        if (!bar.visible)
            next()
    }
    function showInfo(text) {
        queue = queue.concat([{ text: text, plain: true }])
        if (!bar.visible)
            next()
    }
    function next() {
        if (queue.length === 0) {
            bar.visible = false
            return
        }
        label.text = queue[0].text
        root._plain = queue[0].plain
        queue = queue.slice(1)
        bar.visible = true
        timer.restart()
    }

    anchors.fill: parent
    z: 1000

    Rectangle {
        id: bar
        objectName: "errorSnackBar"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, Math.max(344, label.implicitWidth + 32))
        height: label.implicitHeight + 28
        radius: 4
        color: root._plain ? "#323232" : Qt.darker(CustomTheme.error, 1.25)

        Text {
            id: label
            anchors.fill: parent
            anchors.margins: 14
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            color: "white"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 14
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.next()
        }
    }

    Timer {
        id: timer
        interval: root.duration
        onTriggered: root.next()
    }
}
