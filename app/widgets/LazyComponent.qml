import QtQml

// A screen's component loaded from its file the first time it is asked for:
// a dialog or a view that a window shows only later is then not loaded (its
// file, its imports and every screen it names) while the window starts.
QtObject {
    id: root

    // The screen's file, as "qrc:/Ombrix/<folder>/<Name>.qml".
    required property url source

    property Component _loaded: null

    function component() {
        if (!root._loaded)
            root._loaded = Qt.createComponent(root.source, Component.PreferSynchronous, root)
        return root._loaded
    }
}
