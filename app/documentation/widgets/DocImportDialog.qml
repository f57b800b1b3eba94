import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the documentation's import dialog (640 wide): the source (an
// AsyncAPI file, or the VDA 5050 preset's version and interface name), what
// importing it would change item by item, merge or replace all, and Import.
// Names, titles and messages from the file are shown as plain text.
//
// Opening it: make a docs::ImportViewmodel(preset?, interface name or none,
// version or none); open this file
// ("qrc:/Ombrix/documentation/widgets/DocImportDialog.qml") with
// VlmDialogService::showSimple(tr(viewmodel.titleKey), component,
// {viewmodel: viewmodel}, context, 640) and await it. It closes with true
// when the view model's `lastRequest()` holds the request, with no value
// when cancelled; then dispose the view model.
ColumnLayout {
    id: root

    property DocImportViewmodel viewmodel: null
    // The simple dialog around this body.
    property var dialog: null

    readonly property bool preset: viewmodel !== null && viewmodel.isPreset
    readonly property string mono: "DejaVu Sans Mono"

    function control(name) { return root.viewmodel ? root.viewmodel.control(name) : null }
    function importPressed() {
        if (!root.viewmodel || !root.viewmodel.submit()) return
        if (root.dialog) root.dialog.controller.closeWith(true)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }
    // Which part fills the content area.
    readonly property string content: {
        const vm = root.viewmodel
        if (!vm) return "hint"
        if (vm.loading && !vm.hasPlan) return "loading"
        if (vm.error !== "") return "error"
        if (vm.hasPlan) return "plan"
        return "hint"
    }

    spacing: 12
    implicitWidth: 592

    Component.onCompleted: Qt.callLater(function() {
        if (root.preset) versionBox.forceActiveFocus()
        else chooseBtn.forceActiveFocus()
    })

    component Caption: Label {
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }

    // Source, preset mode: the version and the interface name.
    RowLayout {
        objectName: "docPresetSource"
        visible: root.preset
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            Layout.preferredWidth: 220
            Layout.alignment: Qt.AlignTop
            spacing: 0
            Caption { text: VlmTr.t("docpresetdialog.version.label") }
            ComboBox {
                id: versionBox
                objectName: "docPresetVersion"
                Layout.fillWidth: true
                readonly property var versions: root.viewmodel ? root.viewmodel.versions : []
                model: versions.map(v => v.text)
                currentIndex: {
                    const current = root.viewmodel ? root.viewmodel.presetVersion : ""
                    for (let i = 0; i < versions.length; ++i) if (versions[i].value === current) return i
                    return -1
                }
                onActivated: index => root.control("version").updateFromUser(versions[index].value)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 14
            spacing: 2
            VlmReactiveTextField {
                objectName: "docPresetInterfaceName"
                Layout.fillWidth: true
                control: root.control("interfaceName")
                label: VlmTr.t("docpresetdialog.interfacename.label")
                onAccepted: root.importPressed()
                // The rule shows while typing, not only after leaving.
                Connections {
                    target: root.control("interfaceName")
                    function onValueChanged() { root.control("interfaceName").markAsTouched() }
                }
            }
            Text {
                Layout.fillWidth: true
                text: VlmTr.t("docpresetdialog.interfacename.helper")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }
    }

    // Source, file mode: the chosen file and the button to choose one.
    RowLayout {
        objectName: "docImportSource"
        visible: !root.preset
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Caption { text: VlmTr.t("docimportdialog.file.label") }
            // Read only, one line, cut at the end when too long.
            Item {
                Layout.fillWidth: true
                implicitHeight: 40
                VlmPlainText {
                    objectName: "docImportFile"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool chosen: root.viewmodel !== null && root.viewmodel.fileName !== ""
                    text: chosen ? root.viewmodel.fileName : VlmTr.t("docimportdialog.nofile.label")
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    color: chosen ? CustomTheme.primaryText : CustomTheme.secondaryText
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: CustomTheme.secondaryText
                }
            }
        }
        OutlinedButton {
            id: chooseBtn
            objectName: "docImportChoose"
            Layout.alignment: Qt.AlignBottom
            text: VlmTr.t("docimportdialog.choose.button")
            icon.name: "folder_open"
            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                VlmIcon { codePoint: VlmIcons.codePoint("folder_open"); size: 18; color: CustomTheme.primary }
                Text {
                    text: chooseBtn.text
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    font.capitalization: Font.AllUppercase
                    color: CustomTheme.primary
                }
                Item { Layout.fillWidth: true }
            }
            onClicked: if (root.viewmodel) root.viewmodel.chooseFileFromScreen()
        }
    }

    // The content area.
    Item {
        objectName: "docImportContent"
        Layout.fillWidth: true
        Layout.preferredHeight: 360

        BusyIndicator {
            objectName: "docImportLoading"
            anchors.centerIn: parent
            visible: root.content === "loading"
            running: visible
        }

        VlmPlainText {
            objectName: "docImportError"
            visible: root.content === "error"
            anchors.fill: parent
            text: visible ? VlmTr.t("docimportdialog.error", [root.viewmodel.error]) : ""
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: 14
            color: CustomTheme.errorText
        }

        Text {
            objectName: "docImportHint"
            visible: root.content === "hint"
            anchors.centerIn: parent
            width: parent.width - 64
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: VlmTr.t("docimportdialog.hint")
            font.pixelSize: 14
            color: CustomTheme.secondaryText
        }

        ColumnLayout {
            objectName: "docImportPlan"
            visible: root.content === "plan"
            anchors.fill: parent
            spacing: 8

            VlmPlainText {
                objectName: "docImportSummary"
                Layout.fillWidth: true
                text: root.viewmodel ? root.viewmodel.summary : ""
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: CustomTheme.primaryText
            }
            VlmPlainText {
                objectName: "docImportWarnings"
                Layout.fillWidth: true
                visible: root.viewmodel !== null && root.viewmodel.warningCount > 0
                text: root.viewmodel ? root.viewmodel.warningsText : ""
                wrapMode: Text.Wrap
                maximumLineCount: 7
                elide: Text.ElideRight
                font.pixelSize: 12
                color: CustomTheme.errorText
                HoverHandler { id: warningsHover }
                VlmPlainToolTip {
                    objectName: "docImportWarningsTip"
                    visible: warningsHover.hovered
                    text: root.viewmodel ? root.viewmodel.warningsTooltip : ""
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Caption { text: VlmTr.t("docimportdialog.mode.label") }
                ComboBox {
                    id: modeBox
                    objectName: "docImportMode"
                    Layout.preferredWidth: 300
                    readonly property var modes: ["merge", "replaceAll"]
                    model: modes.map(m => VlmTr.t("docimportdialog.mode." + m))
                    currentIndex: root.viewmodel ? Math.max(0, modes.indexOf(root.viewmodel.mode)) : 0
                    onActivated: index => root.control("mode").updateFromUser(modes[index])
                }
                Item { Layout.fillWidth: true }
            }
            ListView {
                id: itemList
                objectName: "docImportItems"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.viewmodel ? root.viewmodel.items : null
                ScrollBar.vertical: ScrollBar {
                    policy: itemList.contentHeight > itemList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                delegate: RowLayout {
                    id: itemRow
                    required property int index
                    required property string path
                    required property string title
                    required property string stateName
                    required property bool checked
                    required property bool checkable
                    required property string tooltip
                    objectName: "docImportItem"
                    width: ListView.view.width - 16
                    height: 48
                    spacing: 8
                    CheckBox {
                        objectName: "docImportItemBox"
                        checked: itemRow.checked
                        enabled: itemRow.checkable
                        onToggled: {
                            root.viewmodel.setAccept(itemRow.index, checked)
                            checked = Qt.binding(function() { return itemRow.checked })
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        VlmPlainText {
                            objectName: "docImportItemPath"
                            Layout.fillWidth: true
                            text: itemRow.path
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: root.mono
                            font.pixelSize: 13
                            color: CustomTheme.primaryText
                        }
                        VlmPlainText {
                            objectName: "docImportItemTitle"
                            Layout.fillWidth: true
                            visible: itemRow.title !== ""
                            text: itemRow.title
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: CustomTheme.secondaryText
                        }
                    }
                    Rectangle {
                        objectName: "docImportItemChip"
                        readonly property color tone: itemRow.stateName === "added" ? CustomTheme.custom.success
                                                    : itemRow.stateName === "changed" ? CustomTheme.custom.warning
                                                    : itemRow.stateName === "conflict" ? CustomTheme.error
                                                    : CustomTheme.secondaryText
                        implicitWidth: chipText.implicitWidth + 20
                        implicitHeight: 26
                        radius: 13
                        color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)
                        border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.6)
                        Text {
                            id: chipText
                            objectName: "docImportItemState"
                            anchors.centerIn: parent
                            text: VlmTr.t("docimportdialog.state." + itemRow.stateName)
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: CustomTheme.primaryText
                        }
                        HoverHandler { id: chipHover }
                        VlmPlainToolTip {
                            visible: chipHover.hovered && itemRow.tooltip !== ""
                            text: itemRow.tooltip
                        }
                    }
                }
            }
        }
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "docImportCancel"
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            objectName: "docImportButton"
            enabled: root.viewmodel !== null && root.viewmodel.canImport
            text: VlmTr.t("docimportdialog.import.button")
            onClicked: root.importPressed()
        }
    }
}
