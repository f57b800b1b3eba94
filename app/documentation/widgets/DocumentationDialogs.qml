import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The documentation tab's menus and dialog flows: each flow opens its dialog
// over the window, waits for its result and hands it to the tab's view model
// (through the page state's actions), then says what happened. After each
// wait a flow shows a message, opens a further dialog or starts a run only
// while the page that started it is still there (`page.mounted`); a result
// that only changes the documentation (a node to add, a confirmed deletion,
// a reviewed discovery, an import) is applied regardless. Continuations
// therefore read only what they captured when the flow began.
QtObject {
    id: root

    // The documentation page: its state, the window's dialogs, its snack bar
    // signals and whether it is still there.
    property Item page: null
    readonly property DocumentationPageState pageState: page ? page.pageState : null
    readonly property DocumentationViewmodel vm: pageState ? pageState.viewmodel : null
    readonly property DocumentationActions actions: pageState ? pageState.actions : null
    readonly property VlmDialogService service: page ? page.dialogs : null

    // The dialog bodies, one property each so that a test can put a stand-in
    // in its place. A body takes `dialog` and the flow's properties and
    // closes through `dialog.controller.closeWith(value)`.
    property Component discoverDialog: Component { DiscoverDialog {} }
    property Component reviewDialog: Component { ReviewDialog {} }
    property Component pathDialog: Component { DocPathDialog {} }
    property Component exportDialog: Component { DocExportDialog {} }
    property Component importDialog: Component { DocImportDialog {} }

    // ---- the three kinds of message, and the frame every dialog opens in

    // Opens `content` modally in the standard frame over the window (`width`
    // is the body's) and calls `done(value)` with the value it closes with;
    // a dismissed dialog (Escape, a click outside) calls nothing. Returns the
    // future of the value (undefined when dismissed), or null without a
    // dialog service.
    function _show(titleKey, content, properties, width, done) {
        if (!root.service || !content) return null
        const future = root.service.openSimple({ title: VlmTr.t(titleKey), content: content,
                                                 contentProperties: properties || {}, width: width + 48 }, root.page)
        if (done) {
            const finish = function(value) { if (value !== undefined && value !== null) done(value) }
            if (future.done) finish(future.value)
            else future.finished.connect(finish)
        }
        return future
    }
    // The yes/no question with a cancel button; `yes()` runs only on yes.
    function _confirm(message, yes) {
        if (!root.service) return
        const future = root.service.open({ type: BaseDialogType.YesNo, title: "", message: message, showCancel: true },
                                         root.page)
        const finish = function(value) { if (value === true) yes() }
        if (future.done) finish(future.value)
        else future.finished.connect(finish)
    }
    // Opens a dialog over a view model made for this one opening and ends
    // that view model when it closes; `done(value)` runs first with the
    // value it closed with (not when dismissed).
    function _showWith(viewmodel, titleKey, content, width, done) {
        const actions = root.actions
        const future = root._show(titleKey, content, { viewmodel: viewmodel }, width, null)
        if (!future) { actions.endDialog(viewmodel); return }
        const finish = function(value) {
            if (typeof actions.endDialog !== "function") return
            if (value !== undefined && value !== null) done(value)
            actions.endDialog(viewmodel)
        }
        if (future.done) finish(future.value)
        else future.finished.connect(finish)
    }
    function _error(titleKey, message) {
        if (!root.service) return
        root.service.open({ type: BaseDialogType.Error, title: VlmTr.t(titleKey), message: message }, root.page)
    }
    function _info(text) { if (root.page) root.page.infoShown(text) }
    function _errorBar(text) { if (root.page) root.page.errorShown(text) }
    function _mounted() { return root.page !== null && root.page.mounted === true }

    // ---- discovery and review

    // Opens the discover dialog (live from the command bar, a recording when
    // the recorder asked) and starts the discovery it describes.
    function discover(source, recordingId) {
        const page = root.page
        const actions = root.actions
        if (!actions) return
        root._show("discoverdialog.title", root.discoverDialog,
                   { source: source || "live", recordingId: recordingId || "" }, 640, function(request) {
            if (page.mounted !== true) return
            const started = actions.startDiscovery(request)
            const failed = function(message) { if (page.mounted === true) root._error("discoverdialog.cannotstart.title", message) }
            if (started.done) { if (started.hasFailed) failed(started.errorMessage) }
            else started.failed.connect(failed)
        })
    }
    // A discovery or check failed while running.
    function discoveryError(message) { root._errorBar(VlmTr.t("discovery.error", [message])) }

    // Reviews the kept result of the last discovery: Apply merges it (and
    // names the paths left out), the VDA 5050 hint opens the preset import
    // instead (the result stays kept), anything else keeps the result for
    // the review button.
    function review() {
        const page = root.page
        const actions = root.actions
        if (!actions) return
        const reviewModel = actions.beginReview()
        if (!reviewModel) return
        const future = root._show("docreview.title", root.reviewDialog, { review: reviewModel }, 960, null)
        if (!future) { actions.endReview(reviewModel); return }
        const finish = function(value) {
            if (typeof actions.endReview !== "function") return
            actions.endReview(reviewModel)
            if (value === true) {
                const leftOut = actions.applyReview()
                if (leftOut.length > 0 && page.mounted === true)
                    root._errorBar(VlmTr.plural("docreview.leftout.error", leftOut.length, { paths: leftOut.join(", ") }))
            } else if (value && value.majorVersion !== undefined && page.mounted === true) {
                root.addPreset(value.majorVersion, value.interfaceName)
            }
        }
        if (future.done) finish(future.value)
        else future.finished.connect(finish)
    }

    // ---- import and export

    // The import dialog on the VDA 5050 preset (its defaults fill what is absent).
    function addPreset(version, interfaceName) { root._import(true, version || "", interfaceName || "") }
    // The import dialog on a file.
    function importDocumentation() { root._import(false, "", "") }
    function _import(preset, version, interfaceName) {
        const actions = root.actions
        if (!actions) return
        const dialog = actions.newImportDialog(preset, version, interfaceName)
        if (!dialog) return
        root._showWith(dialog, dialog.titleKey, root.importDialog, 592, function(value) {
            if (value === true) actions.importWith(dialog)
        })
    }
    // Saves what `work` (a future of the path, nothing when cancelled) wrote
    // and says where, or why not.
    function _saved(page, work) {
        const finish = function(path) {
            if (page.mounted === true && path !== undefined && path !== null && path !== "")
                root._info(VlmTr.t("documentation.exported.info", [path]))
        }
        const failed = function(message) {
            if (page.mounted === true) root._errorBar(VlmTr.t("documentation.export.error", [message]))
        }
        if (work.done) { if (work.hasFailed) failed(work.errorMessage); else finish(work.value) }
        else { work.finished.connect(finish); work.failed.connect(failed) }
    }
    function exportDocumentation() {
        const page = root.page
        const actions = root.actions
        if (!actions) return
        const dialog = actions.newExportDialog()
        if (!dialog) return
        root._showWith(dialog, "docexportdialog.title", root.exportDialog, 432, function(value) {
            if (value === true && page.mounted === true) root._saved(page, actions.exportWith(dialog))
        })
    }
    function exportFindings() {
        if (!root.actions) return
        root._saved(root.page, root.actions.exportFindings())
    }

    // ---- checks

    // Checks the whole documentation ("" or nothing) or one branch.
    function startCheck(branch) {
        const page = root.page
        if (!root.actions) return
        const started = root.actions.startCheck(branch || "")
        const failed = function(message) { if (page.mounted === true) root._error("documentation.cannotcheck.title", message) }
        if (started.done) { if (started.hasFailed) failed(started.errorMessage) }
        else started.failed.connect(failed)
    }

    // ---- nodes

    // The path dialog adding a topic or namespace ("addTopic",
    // "addNamespace") under `namespace` ("" for the top level); it adds
    // nodes itself while it stays open for the next one.
    function addNode(mode, namespace) { root._path(mode, namespace || "") }
    // The path dialog moving a level; a new path equal to the old changes nothing.
    function move(path) { root._path("move", path) }
    function _path(mode, basePath) {
        const page = root.page
        const actions = root.actions
        if (!actions) return
        const dialog = actions.newPathDialog(mode, basePath)
        if (!dialog) return
        root._showWith(dialog, dialog.titleKey, root.pathDialog, 480, function(value) {
            if (value !== true) return
            const error = actions.applyPathDialog(dialog)
            if (error !== "" && page.mounted === true) root._errorBar(VlmTr.t("documentation.move.error", [error]))
        })
    }
    function deletePath(path) {
        const actions = root.actions
        if (!actions) return
        root._confirm(VlmTr.plural("documentation.delete.confirm", actions.countAtOrBelow(path), { path: path }), function() {
            if (typeof actions.deletePath === "function") actions.deletePath(path)
        })
    }
    function clearAll() {
        const actions = root.actions
        if (!actions) return
        root._confirm(VlmTr.plural("documentation.clearall.confirm", actions.nodeCount()), function() {
            if (typeof actions.clearAll === "function") actions.clearAll()
        })
    }
    function _confirmToNamespace(path) {
        const actions = root.actions
        root._confirm(VlmTr.t("documentation.tonamespace.confirm", [path]), function() {
            if (typeof actions.setTopic === "function") actions.setTopic(path, false)
        })
    }
    // Adds a simulator device per documented topic of the branch, shows the
    // simulator tab and names the devices.
    function createSimulation(path) {
        if (!root.actions) return
        const outcome = root.actions.createSimulation(path)
        if (outcome.error !== undefined) {
            root._errorBar(VlmTr.t("documentation.simulation.error", [outcome.error]))
            return
        }
        const devices = outcome.devices || []
        if (root.page) root.page.tabRequested(1)
        root._info(VlmTr.plural("documentation.simulationcreated.info", devices.length, { devices: devices.join(", ") }))
    }

    // ---- menus

    // The menu of a level of the tree at `x`, `y` of `item`.
    function showNodeMenu(path, item, x, y) {
        if (!root.actions) return
        root.nodeMenu.path = path
        root.nodeMenu.entries = root.actions.nodeMenu(path)
        root.nodeMenu.parent = item
        root.nodeMenu.popup(item, x, y)
    }
    // The root row's menu.
    function showRootMenu(item, x, y) {
        if (!root.actions) return
        root.nodeMenu.path = ""
        root.nodeMenu.entries = root.actions.rootMenu()
        root.nodeMenu.parent = item
        root.nodeMenu.popup(item, x, y)
    }
    function runMenuAction(action, path) {
        if (!root._mounted() || !root.actions) return
        switch (action) {
        case "addTopic": root.addNode("addTopic", path); break
        case "addNamespace": root.addNode("addNamespace", path); break
        case "move": root.move(path); break
        case "duplicate": root.actions.duplicate(path); break
        case "toTopic": root.actions.setTopic(path, true); break
        case "toNamespace": root._confirmToNamespace(path); break
        case "checkBranch": root.startCheck(path); break
        case "createSimulation": root.createSimulation(path); break
        case "delete": root.deletePath(path); break
        case "clearAll": root.clearAll(); break
        }
    }

    // The import choice under the command bar's import button.
    function showImportMenu(button) {
        root.importMenu.parent = button
        root.importMenu.width = Math.max(240, button.width)
        root.importMenu.popup(button, 0, button.height)
    }

    property Menu nodeMenu: Menu {
        id: menuOfNode
        objectName: "docNodeMenu"
        width: 280
        background: Rectangle {
            implicitWidth: 280
            color: "white"
            radius: 4
            border.color: CustomTheme.shade(300)
        }
        property string path: ""
        property var entries: []
        Instantiator {
            model: menuOfNode.entries
            delegate: MenuItem {
                required property var modelData
                objectName: "docMenu:" + modelData.action
                height: 48
                width: menuOfNode.width
                enabled: modelData.enabled
                text: VlmTr.t(modelData.titleKey)
                contentItem: RowLayout {
                    spacing: 16
                    VlmIcon {
                        codePoint: modelData.icon
                        size: 20
                        color: enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        text: VlmTr.t(modelData.titleKey)
                        font.pixelSize: 14
                        color: enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
                    }
                }
                onTriggered: {
                    const action = modelData.action
                    const path = menuOfNode.path
                    Qt.callLater(() => root.runMenuAction(action, path))
                }
            }
            onObjectAdded: (index, object) => menuOfNode.insertItem(index, object)
            onObjectRemoved: (index, object) => menuOfNode.removeItem(object)
        }
    }

    property Menu importMenu: Menu {
        objectName: "docImportMenu"
        width: 240
        background: Rectangle {
            implicitWidth: 240
            color: "white"
            radius: 4
            border.color: CustomTheme.shade(300)
        }
        MenuItem {
            objectName: "docImport:file"
            height: 48
            text: VlmTr.t("documentation.import.file")
            contentItem: RowLayout {
                spacing: 16
                VlmIcon { codePoint: 0xE873; size: 20; color: CustomTheme.primaryText }  // description
                Label { Layout.fillWidth: true; text: VlmTr.t("documentation.import.file"); font.pixelSize: 14; color: CustomTheme.primaryText }
            }
            onTriggered: Qt.callLater(() => { if (root._mounted()) root.importDocumentation() })
        }
        MenuItem {
            objectName: "docImport:vda5050"
            height: 48
            text: VlmTr.t("documentation.import.vda5050")
            contentItem: RowLayout {
                spacing: 16
                VlmIcon { codePoint: 0xF049; size: 20; color: CustomTheme.primaryText }  // precision_manufacturing
                Label { Layout.fillWidth: true; text: VlmTr.t("documentation.import.vda5050"); font.pixelSize: 14; color: CustomTheme.primaryText }
            }
            onTriggered: Qt.callLater(() => { if (root._mounted()) root.addPreset("", "") })
        }
    }

    // ---- the schema table's flows

    property Component schemaFieldDialog: Component { SchemaFieldDialog {} }
    property Component schemaJsonDialog: Component { SchemaJsonDialog {} }

    // The schema field dialog over the payload schema of the topic that
    // `editor` (a DocNodeEditorModel) edits, on the field at `options.path`
    // (none adds a field) with `options.required` as its mark; a result
    // goes to the editor with the path the dialog was opened with. `context`
    // is the screen that asks.
    function editSchemaField(context, editor, options) {
        if (!editor) return
        const path = options && options.path !== undefined ? options.path : null
        const required = options !== undefined && options !== null && options.required === true
        root._show(path === null ? "schemafielddialog.add.title" : "schemafielddialog.edit.title", root.schemaFieldDialog,
                   { schema: editor.schemaValue(), path: path, required: required }, 480,
                   result => editor.putSchemaFieldResult(path, result))
    }
    // The schema JSON dialog over the same schema; a new schema replaces it.
    function editSchemaJson(context, editor) {
        if (!editor) return
        root._show("schemajsondialog.title", root.schemaJsonDialog, { schema: editor.schemaValue() }, 720,
                   schema => editor.replaceSchemaValue(schema))
    }
}
