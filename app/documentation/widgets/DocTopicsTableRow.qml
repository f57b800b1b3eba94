import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// One row of a table of documented topics: the path below the table's entry
// as a link that selects the topic, the title, format, interval and status.
Item {
    id: root

    required property var model
    required property int index
    property DocTopicsTableModel table: null
    property DocTopicsColumns columns: null

    objectName: "docTopicRow:" + root.model.path
    implicitHeight: 36

    component Cell: Label {
        font: root.columns ? root.columns.cellFont : Qt.font({ pixelSize: 13 })
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: CustomTheme.primaryText
        anchors.verticalCenter: parent.verticalCenter
    }

    Row {
        anchors.fill: parent
        spacing: root.columns ? root.columns.spacing : 12
        Item {
            width: root.columns ? root.columns.sharedWidth : 0
            height: parent.height
            Cell {
                id: link
                objectName: "docTopicLink"
                width: Math.min(implicitWidth, parent.width)
                text: root.model.relativePath
                font.underline: true
                color: CustomTheme.primary
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (root.table) root.table.select(root.model.path)
                }
            }
        }
        Item {
            width: root.columns ? root.columns.sharedWidth : 0
            height: parent.height
            Cell { width: parent.width; text: root.model.title }
        }
        Item {
            width: root.columns ? root.columns.formatWidth : 0
            height: parent.height
            Cell { width: parent.width; text: root.model.format }
        }
        Item {
            width: root.columns ? root.columns.intervalWidth : 0
            height: parent.height
            Cell { objectName: "docTopicInterval"; width: parent.width; text: root.model.interval }
        }
        Item {
            width: root.columns ? root.columns.statusWidth : 0
            height: parent.height
            Cell { width: parent.width; text: root.model.status }
        }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(300) }
}
