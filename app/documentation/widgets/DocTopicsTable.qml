import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The head of a table of documented topics, or the hint that there are
// none. Its rows (DocTopicsTableRow) follow it as the delegates of the
// enclosing list, so that thousands of topics cost only the rows in view.
ColumnLayout {
    id: root

    property DocTopicsTableModel model: null
    property DocTopicsColumns columns: null

    spacing: 0
    Layout.fillWidth: true

    Label {
        objectName: "docNoTopics"
        visible: root.model !== null && root.model.count === 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: VlmTr.t("doceditor.notopics.label")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: CustomTheme.secondaryText
    }

    Item {
        objectName: "docTopicsHead"
        visible: root.model !== null && root.model.count > 0
        Layout.fillWidth: true
        implicitHeight: 36

        component Head: Label {
            font: root.columns ? root.columns.headFont : Qt.font({ pixelSize: 12 })
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: CustomTheme.secondaryText
            anchors.verticalCenter: parent.verticalCenter
        }
        Row {
            anchors.fill: parent
            spacing: root.columns ? root.columns.spacing : 12
            Head { width: root.columns ? root.columns.sharedWidth : 0; text: VlmTr.t("doceditor.topics.path") }
            Head { width: root.columns ? root.columns.sharedWidth : 0; text: VlmTr.t("doceditor.title.label") }
            Head { width: root.columns ? root.columns.formatWidth : 0; text: VlmTr.t("doceditor.format.label") }
            Head { width: root.columns ? root.columns.intervalWidth : 0; text: VlmTr.t("doceditor.interval.label") }
            Head { width: root.columns ? root.columns.statusWidth : 0; text: VlmTr.t("doceditor.status.label") }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(300) }
    }
}
