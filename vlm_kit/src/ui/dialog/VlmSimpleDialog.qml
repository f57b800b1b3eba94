import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit

// A modal dialog with a title and a body that brings its own buttons. The
// body gets `contentProperties` and, when it declares `dialog`, this dialog
// once it is made (bind to them rather than reading them at completion); it
// closes the dialog
// through `dialog.controller.closeWith(value)` (or the navigator's pop).
// Escape and a click outside close it with no value. A body that declares
// `actions` (an item, such as a row of buttons) has it shown under the
// scrolling part, always in view.
Popup {
    id: root

    property string title: ""
    property Component content: null
    property var contentProperties: ({})
    property bool dismissible: true
    property VlmThemeData themeData: null
    // The body's width; the body's own width when 0.
    property real bodyWidth: 0
    // The most height the body is given before it scrolls: the window less
    // the margins, the title and the body's own buttons. A body that can
    // shrink binds to it to fit without scrolling.
    readonly property real bodyMaxHeight: (parent ? parent.height : 100000) - 2 * margins - 48 - 60
                                          - footer.implicitHeight

    readonly property VlmDialogController controller: ctl
    property Item contentObject: null
    readonly property VlmThemeData effectiveTheme: themeData ? themeData : fallbackTheme
    readonly property VlmDialogThemeData dialogTheme: effectiveTheme.dialogThemeData

    signal finished(var result)

    VlmThemeData { id: fallbackTheme }

    VlmDialogController {
        id: ctl
        type: BaseDialogType.Form
        onClosed: function(result) {
            if (root.visible) root.close()
            root.finished(result)
        }
    }

    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    margins: 24
    width: Math.min(parent ? parent.width - 48 : 100000,
                    bodyWidth > 0 ? bodyWidth : Math.max(dialogTheme.minWidth, holder.implicitWidth + 48))
    closePolicy: dismissible ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.CloseOnEscape

    onAboutToShow: ctl.open()

    onAboutToHide: ctl.dismiss()

    background: Rectangle {
        color: root.dialogTheme.dialogBackgroundColor(root.effectiveTheme.dark)
        radius: root.dialogTheme.borderRadius
    }

    contentItem: FocusScope {
        focus: true
        implicitHeight: column.implicitHeight + 2 * column.anchors.margins

        Keys.onEscapePressed: function(event) {
            event.accepted = true
            ctl.dismiss()
        }

        VlmTheme {
            anchors.fill: parent
            themeData: root.effectiveTheme

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 24
                spacing: 16

                VlmPlainText {
                    Layout.fillWidth: true
                    text: root.title
                    // A title that names a long recording or topic wraps
                    // rather than running past the dialog's edge.
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.Medium
                    visible: text.length > 0
                }
                Flickable {
                    id: bodyFlick
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(holder.implicitHeight, root.bodyMaxHeight)
                    contentHeight: holder.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: contentHeight > height
                    ScrollBar.vertical: ScrollBar {
                        id: bodyBar
                        objectName: "dialogScrollBar"
                        policy: bodyFlick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    // While the body scrolls, its scroll bar keeps a lane of
                    // its own at the right: no field lies under it. A body
                    // that fits has no scroll bar at all (one shown on a hover
                    // or a move would lie over the body's controls).
                    Loader {
                        id: holder
                        width: bodyFlick.width - (bodyFlick.interactive ? bodyBar.width + 8 : 0)
                        focus: true
                        active: root.content !== null
                        sourceComponent: root.content
                        onLoaded: {
                            for (var key in root.contentProperties) item[key] = root.contentProperties[key]
                            if ("dialog" in item) item.dialog = root
                            root.contentObject = item
                            if (item.actions) {
                                item.actions.parent = footer
                                item.actions.width = Qt.binding(function() { return footer.width })
                            }
                        }
                    }
                }
                Item {
                    id: footer
                    Layout.fillWidth: true
                    visible: children.length > 0
                    implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
                }
            }
        }
    }
}
