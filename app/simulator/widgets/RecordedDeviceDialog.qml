import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the recorded-device dialog (640 wide with its frame): while
// the recordings are listed only a progress indicator; a failed listing its
// error; an empty library its text and Cancel; otherwise the recording, the
// name, the instances and their start, the topics played, the playback
// options, the findings and the buttons. Save (or Enter in a field) closes
// the dialog with the device's JSON text when nothing stands in the way.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    property RecordedDeviceViewmodel viewmodel: null
    // Opens the playback options dialog.
    property VlmDialogService dialogs: null

    readonly property bool listed: root.viewmodel !== null && !root.viewmodel.loading
    readonly property bool showsForm: root.listed && root.viewmodel.loadError === "" && !root.viewmodel.libraryEmpty

    signal saved(string deviceJson)

    function control(name) { return root.viewmodel ? root.viewmodel.control(name) : null }
    function save() {
        if (!root.showsForm) return
        const json = root.viewmodel.saveJson()
        if (json === "") return
        root.saved(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }
    function editPlayback() {
        if (!root.dialogs || !root.viewmodel) return
        const optionsVm = root.viewmodel.playbackOptionsViewmodel()
        if (!optionsVm) return
        const future = root.dialogs.openSimple({ title: VlmTr.t("playbackoptions.title"), content: playbackDialog,
                                                 contentProperties: { viewmodel: optionsVm, hint: VlmTr.t("recordeddevice.remap.hint") },
                                                 width: 640 + 48 }, root)
        const finish = function() {
            const value = future.value
            if (value !== undefined && value !== null && value !== "" && root.viewmodel) root.viewmodel.setPlaybackJson(value)
        }
        if (future.done) finish()
        else future.finished.connect(finish)
    }

    Material.accent: CustomTheme.accent
    spacing: 8
    implicitWidth: 592

    onShowsFormChanged: if (showsForm) recordingBox.forceActiveFocus()
    Component.onCompleted: if (showsForm) recordingBox.forceActiveFocus()
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewmodel) root.viewmodel.dispose() }
    }

    property Component playbackDialog: Component { PlaybackOptionsDialog {} }

    component Field: ColumnLayout {
        id: fieldBox
        property string controlName
        property string label
        property alias input: input
        spacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        VlmReactiveTextField {
            id: input
            objectName: fieldBox.controlName + "Field"
            Layout.fillWidth: true
            control: root.control(fieldBox.controlName)
            label: fieldBox.label
            onAccepted: root.save()
        }
    }
    component Caption: Label {
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        visible: !root.listed
        running: visible
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 24
        Layout.bottomMargin: 24
    }
    VlmPlainText {
        objectName: "loadError"
        visible: root.listed && root.viewmodel.loadError !== ""
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: root.viewmodel ? VlmTr.t("recordeddevice.load.error", [root.viewmodel.loadError]) : ""
        wrapMode: Text.Wrap
        color: CustomTheme.errorText
    }
    VlmPlainText {
        objectName: "noRecordings"
        visible: root.listed && root.viewmodel.libraryEmpty
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: VlmTr.t("recordeddevice.norecordings.label")
        wrapMode: Text.Wrap
        color: CustomTheme.primaryText
    }

    ColumnLayout {
        objectName: "recordedForm"
        visible: root.showsForm
        Layout.fillWidth: true
        spacing: 8

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Caption { text: VlmTr.t("recordeddevice.recording.label") }
            ComboBox {
                id: recordingBox
                objectName: "recordingBox"
                Layout.fillWidth: true
                model: root.viewmodel ? root.viewmodel.recordingItems : []
                textRole: "text"
                valueRole: "value"
                currentIndex: root.viewmodel && root.control("recording") ? indexOfValue(root.control("recording").value) : -1
                onActivated: index => root.control("recording").updateFromUser(valueAt(index))
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: recordingBox.width
                    contentItem: VlmPlainText { text: modelData.text; elide: Text.ElideRight; color: CustomTheme.primaryText }
                    highlighted: recordingBox.highlightedIndex === index
                }
                contentItem: VlmPlainText {
                    leftPadding: 12
                    rightPadding: 32
                    verticalAlignment: Text.AlignVCenter
                    text: recordingBox.displayText
                    elide: Text.ElideRight
                    color: CustomTheme.primaryText
                }
            }
        }
        Field { controlName: "name"; label: VlmTr.t("simulator.devicedialog.name.label") }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Field { controlName: "instanceCount"; label: VlmTr.t("simulator.devicedialog.instances.label") }
            Field { controlName: "firstInstance"; label: VlmTr.t("simulator.devicedialog.firstinstance.label") }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                Caption { text: VlmTr.t("recordeddevice.instancestart.label") }
                ComboBox {
                    objectName: "instanceStartBox"
                    readonly property var names: ["staggered", "aligned", "randomPosition"]
                    Layout.fillWidth: true
                    model: names.map(n => VlmTr.t("recordeddevice.instancestart." + n))
                    currentIndex: root.control("instanceStart") ? Math.max(0, names.indexOf(root.control("instanceStart").value)) : 0
                    onActivated: index => root.control("instanceStart").updateFromUser(names[index])
                }
            }
        }
        Caption { text: VlmTr.t("recordeddevice.topics.label"); Layout.topMargin: 4 }
        ListView {
            id: topicList
            objectName: "topicList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(200, contentHeight)
            clip: true
            model: root.viewmodel ? root.viewmodel.topics : []
            ScrollBar.vertical: ScrollBar {}
            delegate: RowLayout {
                id: topicRow
                required property string modelData
                required property int index
                width: topicList.width
                height: 40
                spacing: 4
                CheckBox {
                    objectName: "topicCheck" + topicRow.index
                    readonly property string modelData: topicRow.modelData
                    checked: root.viewmodel ? (root.viewmodel.playedRevision, root.viewmodel.isTopicPlayed(topicRow.modelData)) : false
                    onToggled: {
                        root.viewmodel.setTopicPlayed(topicRow.modelData, checked)
                        checked = Qt.binding(() => root.viewmodel ? (root.viewmodel.playedRevision, root.viewmodel.isTopicPlayed(topicRow.modelData)) : false)
                    }
                }
                VlmPlainText {
                    Layout.fillWidth: true
                    text: topicRow.modelData
                    elide: Text.ElideRight
                    color: CustomTheme.primaryText
                }
            }
        }
        Text {
            objectName: "noTopicsError"
            visible: root.viewmodel !== null && root.viewmodel.hasRecording && !root.viewmodel.hasPlayedTopics
            Layout.fillWidth: true
            text: VlmTr.t("recordeddevice.notopics.error")
            font.pixelSize: 12
            color: CustomTheme.errorText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            OutlinedButton {
                objectName: "playbackButton"
                enabled: root.viewmodel !== null && root.viewmodel.hasRecording
                text: VlmTr.t("recordeddevice.playback.button")
                onClicked: root.editPlayback()
            }
            VlmPlainText {
                objectName: "playbackSummary"
                Layout.fillWidth: true
                text: root.viewmodel
                      ? [root.viewmodel.speedText].concat(root.viewmodel.loop ? [VlmTr.t("simulator.recorded.loop")] : [])
                                                  .concat(root.viewmodel.remapTexts).join(" · ")
                      : ""
                elide: Text.ElideRight
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }
        Repeater {
            model: root.viewmodel ? root.viewmodel.issueRows : []
            delegate: VlmPlainText {
                required property int index
                required property var modelData
                objectName: "finding" + index
                Layout.fillWidth: true
                text: VlmTr.t(modelData.key, [modelData.detail])
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.errorText
            }
        }
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        OutlinedButton {
            objectName: "deviceCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            objectName: "deviceSave"
            visible: root.showsForm
            Layout.fillWidth: true
            text: VlmTr.t("simulator.save.button")
            onClicked: root.save()
        }
    }
}
