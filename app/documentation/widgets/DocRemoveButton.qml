import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The button at the end of a row of a documentation list that removes the
// row at once.
ToolButton {
    objectName: "docRemoveButton"
    ToolTip.visible: hovered
    ToolTip.text: VlmTr.t("doceditor.remove.tooltip")
    Layout.alignment: Qt.AlignVCenter
    contentItem: VlmIcon {
        codePoint: 0xE15D  // remove_circle_outline
        size: 20
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: CustomTheme.primaryText
    }
}
