import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// The rows of a topics table inside a scrolling form: the form keeps a
// space of the rows' whole height (`spaceTop` is where it starts in the
// flickable's content), and this list covers only the part of that space in
// view, scrolled along with the form, so that thousands of topics cost only
// the rows on screen and the form never jumps when it grows or shrinks.
ListView {
    id: root

    property Flickable flickable: null
    property real spaceTop: 0
    property DocTopicsTableModel table: null
    property DocTopicsColumns columns: null
    readonly property real rowHeight: 36
    readonly property real spaceHeight: root.table ? root.table.count * root.rowHeight : 0
    readonly property real scrolledInto: root.flickable ? Math.max(0, Math.min(root.flickable.contentY - root.spaceTop, root.spaceHeight)) : 0

    y: root.spaceTop + root.scrolledInto
    height: Math.max(0, Math.min(root.flickable ? root.flickable.height : 0, root.spaceHeight - root.scrolledInto))
    interactive: false
    clip: true
    model: root.table
    boundsBehavior: Flickable.StopAtBounds

    function follow() { if (root.contentY !== root.scrolledInto) root.contentY = root.scrolledInto }
    onScrolledIntoChanged: follow()
    onCountChanged: follow()
    onHeightChanged: follow()
    Component.onCompleted: follow()

    delegate: DocTopicsTableRow {
        width: root.width
        height: root.rowHeight
        table: root.table
        columns: root.columns
    }
}
