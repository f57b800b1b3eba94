import QtQuick
import VlmKit
import Ombrix

// The recorder tab's dialogs: each opens its dialog over the window, waits
// for its result and hands it to the recorder view model; and the recording
// menu with its actions. The command bar and the recording list use them.
QtObject {
    id: root

    // The recorder page: its state, the window's dialogs and whether it is still there.
    property Item page: null
    readonly property RecorderPageState pageState: page ? page.pageState : null
    readonly property RecorderViewmodel vm: pageState ? pageState.viewmodel : null
    readonly property VlmDialogService service: page ? page.dialogs : null
    readonly property bool alive: page !== null && pageState !== null && pageState.shown

    // `titleArgs`, when given, fill the title's placeholders.
    function _simple(titleKey, content, properties, width, done, titleArgs) {
        if (!root.service) return
        const title = titleArgs === undefined ? VlmTr.t(titleKey) : VlmTr.t(titleKey, titleArgs)
        const future = root.service.openSimple({ title: title, content: content,
                                                 contentProperties: properties || {}, width: width }, root.page)
        const finish = function() {
            const value = future.value
            if (value !== undefined && value !== null && value !== "" && root.alive) done(value)
        }
        if (future.done) finish()
        else future.finished.connect(finish)
    }
    function _ask(type, message, done) {
        if (!root.service) return
        const future = root.service.open({ type: type, title: "", message: message, showCancel: true }, root.page)
        const finish = function() { if (future.value === true && root.alive) done() }
        if (future.done) finish()
        else future.finished.connect(finish)
    }
    function showError(text) {
        if (!root.service) return
        root.service.open({ type: BaseDialogType.Error, title: VlmTr.t("recorder.error.title"), message: text }, root.page)
    }

    // Starts a recording set up in the record dialog (needs an open project).
    function record() {
        if (!root.vm || !root.vm.canRecord) return
        const setup = root.pageState.recordSetup()
        const open = function() {
            if (!root.alive || setup.value === undefined) return
            const v = setup.value
            root._simple("recorddialog.title", recordDialog, { configJson: v.configJson, brokerHost: v.brokerHost,
                         brokerPort: v.brokerPort, mqtt5: v.mqtt5, suggestions: v.suggestions }, 720 + 48,
                         json => root.pageState.commands.startRecording(json))
        }
        if (setup.done) open()
        else setup.settled.connect(open)
    }
    // Plays, after asking when the playback would be recorded again.
    function play() {
        if (!root.pageState) return
        if (root.pageState.commands.playbackWouldBeRecorded)
            root._ask(BaseDialogType.YesNo, VlmTr.t("recorder.feedback.confirm"), () => root.pageState.commands.play())
        else
            root.pageState.commands.play()
    }
    function playbackOptions() {
        if (!root.vm) return
        const optionsVm = root.vm.playbackOptionsViewmodel()
        if (!optionsVm) return
        root._simple("playbackoptions.title", playbackDialog, { viewmodel: optionsVm }, 640 + 48,
                     json => root.vm.applyOptionsJson(json))
    }
    function importRecording() {
        root._simple("import.title", importDialog, {}, 528, request => root.vm.edits.importWith(request))
    }
    function recordingsFolder() {
        if (!root.vm || root.pageState.defaultFolder === "" || root.vm.libraryActions.libraryLocation === "") return
        root._simple("recordingsfolder.title", folderDialog,
                     { current: root.vm.libraryActions.libraryLocation, defaultFolder: root.pageState.defaultFolder },
                     560, folder => root.pageState.changeFolder(folder))
    }
    function showRecordingMenu(id, parentItem, x, y) {
        if (!root.pageState) return
        menu.recordingId = id
        menu.entries = root.pageState.menu.itemsFor(id)
        menu.parent = parentItem
        menu.popup(parentItem, x, y)
    }
    function onMenuAction(id, value) {
        if (!root.pageState || !root.alive) return
        const details = root.pageState.detailsOf(id)
        if (root.pageState.menu.run(id, value)) return
        switch (value) {
        case "edit":
            root._simple("recordingdetails.title", detailsDialog, { name: details.name, notes: details.notes }, 480,
                         result => root.vm.libraryActions.saveDetailsOf(id, result.name, result.notes))
            break
        case "rename":
            root._simple("renametopics.title", renameDialog, { topics: root.vm.edits.selectedTopics() }, 640,
                         remaps => root.vm.edits.renameWith(remaps))
            break
        case "anonymize":
            root._simple("anonymize.title", anonymizeDialog, {}, 960 + 48, request => root.vm.edits.anonymizeWith(request))
            break
        case "merge":
            root._simple("merge.title", mergeDialog, { viewModel: root.vm.edits.newMergeViewmodel() }, 560,
                         request => root.vm.edits.mergeWith(request), [details.name])
            break
        case "split":
            root._simple("split.title", splitDialog, { bookmarkCount: root.vm.bookmarkCount,
                         playheadMicros: root.pageState.playheadMicros, topicCount: details.topicCount }, 528,
                         mode => root.vm.edits.splitWith(mode))
            break
        case "export":
            root._simple("export.title", exportDialog, { hasTopicSelection: root.vm.selectedTopicCount < details.topicCount,
                         hasRange: root.pageState.hasRange,
                         topicsLabel: VlmTr.plural("export.topics.label", root.vm.selectedTopicCount, [root.vm.selectedTopicCount, details.topicCount]) },
                         528, request => root.vm.edits.exportWith(request))
            break
        case "discover":
            root.page.discoverRequested(id)
            break
        case "delete":
            root._ask(BaseDialogType.Delete, VlmTr.t("recorder.delete.confirm", [details.name]),
                      () => root.vm.libraryActions.deleteId(id))
            break
        }
    }

    property Component recordDialog: Component { RecordDialog {} }
    property Component playbackDialog: Component { PlaybackOptionsDialog {} }
    property Component importDialog: Component { ImportDialog {} }
    property Component folderDialog: Component { RecordingsFolderDialog {} }
    property Component detailsDialog: Component { RecordingDetailsDialog {} }
    property Component renameDialog: Component { RenameTopicsDialog {} }
    property Component anonymizeDialog: Component { AnonymizeDialog {} }
    property Component mergeDialog: Component { MergeDialog {} }
    property Component splitDialog: Component { SplitDialog {} }
    property Component exportDialog: Component { ExportDialog {} }

    // The recording menu, at the pointer.
    property RecordingMenuPopup menu: RecordingMenuPopup {
        onChosen: (value) => root.onMenuAction(menu.recordingId, value)
    }
}
