import QtQuick

// Keeps `target` whole in view of the Flickable that scrolls it while
// `active` (its input has the focus): when it becomes active and whenever
// it grows or moves, as when a message comes or wraps under a field.
//
// Use, inside a field:
//     DocKeepInView { target: root; active: input.activeFocus }
QtObject {
    id: keeper

    property Item target: null
    property bool active: false

    // The nearest Flickable above the target.
    function view() {
        for (let p = keeper.target ? keeper.target.parent : null; p; p = p.parent) {
            if (p.contentItem !== undefined && p.contentY !== undefined && p.flick !== undefined) return p
        }
        return null
    }

    function reveal() {
        if (!keeper.active || !keeper.target || !keeper.target.visible) return
        const flickable = keeper.view()
        if (!flickable) return
        // A little room around it, as far as there is content.
        const top = keeper.target.mapToItem(flickable.contentItem, 0, 0).y - 8
        const bottom = top + keeper.target.height + 16
        let y = flickable.contentY
        if (bottom > y + flickable.height) y = bottom - flickable.height
        if (top < y) y = top
        y = Math.max(0, Math.min(y, flickable.contentHeight - flickable.height))
        if (y !== flickable.contentY) flickable.contentY = y
    }

    onActiveChanged: Qt.callLater(keeper.reveal)

    readonly property Connections _growth: Connections {
        target: keeper.active ? keeper.target : null
        function onHeightChanged() { Qt.callLater(keeper.reveal) }
        function onYChanged() { Qt.callLater(keeper.reveal) }
    }
}
