import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The documentation tab's command bar between two dividers: discover and
// stop with the discovery's status; check and stop with the check's status
// and finding counts; add topic; the search field and the filter; at the
// right import, export and, after a discovery, the review. What is enabled
// and the status texts come from DocumentationCommandState; the actions go
// to the tab's flows. The search field's text is the bar's own: each change
// restarts the one pending search, which reaches the view model 300 ms
// after the last keystroke.
ColumnLayout {
    id: root

    property DocumentationCommandState commands: null
    property DocumentationDialogs flows: null
    property DocumentationActions actions: null

    readonly property bool projectOpen: commands !== null && commands.projectOpen
    readonly property alias searchField: searchInput

    spacing: 0

    component Divider: Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }
    component Bar: Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 40; color: CustomTheme.shade(300) }
    component IconButton: ToolButton {
        id: button
        property int codePoint: 0
        property string tip: ""
        implicitWidth: 40
        implicitHeight: 40
        contentItem: VlmIcon {
            codePoint: button.codePoint
            size: 22
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: button.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component LabelledButton: ToolButton {
        id: labelled
        property int codePoint: 0
        property string label: ""
        property string tip: ""
        property color iconColor: CustomTheme.primary
        implicitHeight: 40
        leftPadding: 8
        rightPadding: 10
        contentItem: RowLayout {
            spacing: 6
            VlmIcon {
                codePoint: labelled.codePoint
                size: 20
                color: labelled.enabled ? labelled.iconColor : CustomTheme.secondaryText
            }
            Text {
                text: labelled.label
                font.pixelSize: 14
                font.weight: Font.Medium
                color: labelled.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
            }
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component StatusText: Label {
        textFormat: Text.PlainText
        font.pixelSize: 13
        // DejaVu Sans draws its figures in one width: the ticking time keeps its place.
        font.family: "DejaVu Sans"
        color: CustomTheme.primaryText
    }

    Divider {}
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.preferredHeight: 52
        spacing: 2

        // Discovery.
        LabelledButton {
            objectName: "discoverButton"
            codePoint: 0xE2DB  // travel_explore
            label: VlmTr.t("documentation.discover.button")
            tip: VlmTr.t("documentation.discover.tooltip")
            enabled: root.commands !== null && root.commands.discoverEnabled
            onClicked: root.flows.discover("live", "")
        }
        IconButton {
            objectName: "stopDiscoveryButton"
            codePoint: 0xE047  // stop
            tip: VlmTr.t("documentation.stopdiscovery.tooltip")
            enabled: root.commands !== null && root.commands.discovering
            onClicked: root.actions.stopDiscovery()
        }
        RowLayout {
            objectName: "discoveryStatus"
            visible: root.commands !== null && root.commands.discovering
            Layout.leftMargin: 4
            Layout.rightMargin: 8
            spacing: 0
            StatusText {
                objectName: "discoveryStatusText"
                text: root.commands ? root.commands.discoveryStatus : ""
            }
            Item { visible: discoveryProgress.visible; implicitWidth: 12 }
            ProgressBar {
                id: discoveryProgress
                objectName: "discoveryProgress"
                visible: root.commands !== null && root.commands.discoveryProgress >= 0
                Layout.preferredWidth: 80
                from: 0
                to: 1
                value: root.commands ? Math.max(0, root.commands.discoveryProgress) : 0
            }
        }
        Bar {}

        // Check.
        LabelledButton {
            objectName: "checkButton"
            codePoint: 0xF1C2  // rule
            label: VlmTr.t("documentation.check.button")
            tip: VlmTr.t("documentation.check.tooltip")
            enabled: root.commands !== null && root.commands.checkEnabled
            onClicked: root.flows.startCheck("")
        }
        IconButton {
            objectName: "stopCheckButton"
            codePoint: 0xE047  // stop
            tip: VlmTr.t("documentation.stopcheck.tooltip")
            enabled: root.commands !== null && root.commands.checking
            onClicked: root.actions.stopCheck()
        }
        RowLayout {
            objectName: "checkStatus"
            visible: root.commands !== null && root.commands.checking
            Layout.leftMargin: 4
            Layout.rightMargin: 8
            spacing: 0
            StatusText {
                objectName: "checkStatusText"
                text: root.commands ? root.commands.checkStatus : ""
            }
            Item { implicitWidth: 12 }
            VlmIcon { codePoint: 0xE000; size: 18; color: CustomTheme.error }  // error
            Item { implicitWidth: 4 }
            StatusText { objectName: "checkErrorCount"; text: root.commands ? String(root.commands.errorCount) : "0" }
            Item { implicitWidth: 12 }
            VlmIcon { codePoint: 0xE002; size: 18; color: CustomTheme.custom.warning }  // warning
            Item { implicitWidth: 4 }
            StatusText { objectName: "checkWarningCount"; text: root.commands ? String(root.commands.warningCount) : "0" }
        }
        Bar {}

        LabelledButton {
            objectName: "addTopicButton"
            codePoint: 0xE145  // add
            label: VlmTr.t("documentation.addtopic.button")
            tip: VlmTr.t("documentation.addtopic.tooltip")
            enabled: root.projectOpen
            onClicked: root.flows.addNode("addTopic", root.actions ? root.actions.namespaceForNewTopic() : "")
        }
        Bar {}

        // Search and filter.
        VlmIcon {
            objectName: "searchIcon"
            Layout.leftMargin: 4
            codePoint: 0xE8B6  // search
            size: 22
            color: root.projectOpen ? CustomTheme.primaryText : CustomTheme.secondaryText
        }
        TextField {
            id: searchInput
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.maximumWidth: 300
            Layout.minimumWidth: 120
            Layout.preferredHeight: 40
            topPadding: 8
            bottomPadding: 8
            rightPadding: 40
            enabled: root.projectOpen
            placeholderText: VlmTr.t("documentation.search.hint")
            font.pixelSize: 14
            selectByMouse: true
            onTextEdited: if (root.commands) root.commands.searchTextChanged(text)
            IconButton {
                objectName: "searchClearButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                codePoint: 0xE5CD  // close
                tip: VlmTr.t("documentation.search.clear.tooltip")
                enabled: root.projectOpen
                onClicked: {
                    searchInput.clear()
                    if (root.commands) root.commands.clearSearch()
                }
            }
        }
        ComboBox {
            id: filterBox
            objectName: "filterBox"
            Layout.preferredWidth: 150
            enabled: root.projectOpen
            readonly property var names: ["all", "undocumented", "added", "changed", "notSeen", "withFindings",
                                          "draft", "stable", "deprecated"]
            model: names.map(name => VlmTr.t("documentation.filter." + name))
            currentIndex: root.commands ? root.commands.filter : 0
            onActivated: (index) => { if (root.commands) root.commands.setFilter(index) }
            HoverHandler { id: filterHover }
            ToolTip.visible: filterHover.hovered && !filterBox.popup.visible
            ToolTip.text: VlmTr.t("documentation.filter.tooltip")
            ToolTip.delay: 500
        }

        Item { Layout.fillWidth: true }

        LabelledButton {
            id: importButton
            objectName: "importButton"
            codePoint: 0xF09B  // upload
            label: VlmTr.t("documentation.import.button")
            tip: VlmTr.t("documentation.import.tooltip")
            enabled: root.commands !== null && root.commands.importEnabled
            onClicked: root.flows.showImportMenu(importButton)
        }
        LabelledButton {
            objectName: "exportButton"
            codePoint: 0xF090  // download
            label: VlmTr.t("documentation.export.button")
            tip: VlmTr.t("documentation.export.tooltip")
            enabled: root.projectOpen
            onClicked: root.flows.exportDocumentation()
        }
        Item { implicitWidth: 8; visible: reviewButton.visible }
        LabelledButton {
            id: reviewButton
            objectName: "reviewButton"
            visible: root.commands !== null && root.commands.reviewShown
            codePoint: 0xF0C5  // fact_check
            label: VlmTr.t("documentation.review.button")
            tip: VlmTr.t("documentation.review.tooltip")
            onClicked: root.flows.review()
        }
    }
    Divider {}
}
