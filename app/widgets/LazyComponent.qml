import QtQml

// A screen's component loaded from its file the first time it is asked for:
// a dialog or a view that a window shows only later is then not loaded (its
// file, its imports and every screen it names) while the window starts.
QtObject {
    id: root

    // The screen's file, as "qrc:/Ombrix/<folder>/<Name>.qml".
    required property url source

    // Holds the loaded component; a plain object, so that loading it from
    // inside a binding (a Loader's sourceComponent) notifies nothing: a
    // notifying property that the binding had just read would re-evaluate
    // it while it is being evaluated, a binding loop.
    property var _cache: ({})

    function component() {
        if (!root._cache.loaded)
            root._cache.loaded = Qt.createComponent(root.source, Component.PreferSynchronous, root)
        return root._cache.loaded
    }
}
