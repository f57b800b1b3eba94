import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit

// A button whose action may take time: while it runs the button is
// disabled and shows a progress indicator over its face, keeping its size.
// `asyncAction` is a function that returns a value or a VlmFuture; without
// one the button is disabled.
Button {
    id: root

    property int iconCodePoint: 0
    property string label: ""
    property var asyncAction: null
    // 0 filled, 1 outlined, 2 text.
    property int variant: 0
    // A fill and text colour in place of the variant's (the delete button).
    property color fillColor: "transparent"
    property color textColor: "transparent"
    property bool showBusy: true
    // The behaviour; a dialog hands in its own.
    property VlmAsyncButtonController controller: ownController
    // False when the owner runs the controller itself on a click.
    property bool pressesController: true

    readonly property bool busy: controller ? controller.busy : false
    // The filled variant draws its own fill (the style's raised button needs
    // shader effects that not every renderer has).
    readonly property color fill: fillColor.a > 0 ? fillColor : variant === 0 ? Material.accentColor : "transparent"
    readonly property color foregroundColor: !enabled ? Material.hintTextColor
        : textColor.a > 0 ? textColor
        : variant === 0 ? Material.primaryHighlightedTextColor
        : Material.accentColor

    signal actionFailed(string message)

    VlmAsyncButtonController {
        id: ownController
        action: root.asyncAction
    }

    Connections {
        target: root.controller
        function onFailed(message) { root.actionFailed(message) }
    }

    enabled: controller ? controller.enabled : false
    flat: true
    onClicked: if (pressesController && controller) controller.press()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    Rectangle {
        // The fill of the filled variant, or the given fill colour.
        visible: root.fill.a > 0
        z: -0.5
        anchors.fill: parent
        anchors.topMargin: root.topInset
        anchors.bottomMargin: root.bottomInset
        anchors.leftMargin: root.leftInset
        anchors.rightMargin: root.rightInset
        radius: 2
        color: root.enabled ? root.fill : Qt.rgba(root.fill.r, root.fill.g, root.fill.b, 0.38)
    }

    Rectangle {
        // The outline of the outlined variant.
        visible: root.variant === 1
        anchors.fill: parent
        anchors.topMargin: root.topInset
        anchors.bottomMargin: root.bottomInset
        anchors.leftMargin: root.leftInset
        anchors.rightMargin: root.rightInset
        color: "transparent"
        radius: 4
        border.width: 1
        border.color: root.enabled ? root.Material.hintTextColor : root.Material.dividerColor
    }

    contentItem: Item {
        implicitWidth: face.implicitWidth
        implicitHeight: face.implicitHeight

        RowLayout {
            id: face
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 8
            opacity: root.busy && root.showBusy ? 0 : 1

            VlmIcon {
                codePoint: root.iconCodePoint
                size: 18
                color: root.foregroundColor
                visible: codePoint > 0
            }
            VlmPlainText {
                Layout.fillWidth: true
                text: root.label
                color: root.foregroundColor
                font: root.font
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        VlmLoadingIndicatorWidget {
            anchors.centerIn: parent
            width: 18
            height: 18
            visible: root.busy && root.showBusy
            color: root.foregroundColor
        }
    }
}
