import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The editor of the selected path on the documentation tab: the header with
// the path, then the node editor model's form section by section (general
// fields, links, parameters; for a topic its payload, delivery, MQTT 5 and
// access), then the table of the topics below. Every field is bound to its
// control of the model's form, so a keystroke goes straight into the node
// and the field keeps its focus and text however often the screen around it
// updates; optional fields follow the status and format controls at once.
Item {
    id: root

    property DocumentationViewmodel viewmodel: null
    property QtObject model: null
    // The selected node has facts from a discovery.
    property bool hasObservedFacts: false
    // The schema table's dialog flows.
    property var schemaDialogs: null

    // The actions button was pressed: the page opens the node menu there.
    signal nodeMenuRequested(Item anchor)

    readonly property QtObject form: root.model ? root.model.form : null
    readonly property string path: root.model ? root.model.path : ""
    readonly property bool isTopic: root.model !== null && root.model.isTopic
    // Counts the view model's notifications: hints that read the node follow it.
    property int revision: 0
    readonly property alias list: list

    function control(name) { return root.form ? root.form.control(name) : null }
    function valueOf(name) { const c = root.control(name); return c ? c.value : undefined }
    function hint(key) { return root.revision >= 0 && root.model ? root.model.observedHintText(key) : "" }

    Connections {
        target: root.viewmodel
        function onChanged() { root.revision++ }
    }

    DocTopicsTableModel { id: topics; objectName: "docEditorTopics"; viewmodel: root.viewmodel; followsSelection: true }
    DocTopicsColumns { id: topicColumns; model: topics; width: list.width - 48 }

    Flickable {
        id: list
        objectName: "docEditorList"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            width: list.width - 48
            x: 24
            spacing: 8

            // ---- header: the path, show-observed, the node's actions
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 16
                spacing: 4
                Rectangle {
                    objectName: "docPathLabel"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 36
                    radius: 8
                    color: "#ffffff"
                    border.color: CustomTheme.shade(300)
                    TextInput {
                        id: pathText
                        objectName: "docPathText"
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        verticalAlignment: TextInput.AlignVCenter
                        text: root.path
                        readOnly: true
                        selectByMouse: true
                        clip: true
                        font.family: "Consolas"
                        font.pixelSize: 13
                        color: CustomTheme.primaryText
                        selectionColor: CustomTheme.shade(300)
                        selectedTextColor: CustomTheme.primaryText
                    }
                }
                ToolButton {
                    objectName: "docCopyPathButton"
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("doceditor.copypath.tooltip")
                    onClicked: DocWidgets.copyText(root.path)
                    contentItem: VlmIcon {
                        codePoint: VlmIcons.codePoint("content_copy"); size: 20
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: CustomTheme.primaryText
                    }
                }
                ToolButton {
                    objectName: "docShowObservedButton"
                    visible: root.hasObservedFacts && root.viewmodel !== null && !root.viewmodel.showObservedPanel
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("doceditor.showobserved.tooltip")
                    onClicked: root.viewmodel.toggleObservedPanel()
                    contentItem: VlmIcon {
                        codePoint: VlmIcons.codePoint("visibility"); size: 20
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: CustomTheme.primaryText
                    }
                }
                ToolButton {
                    id: actionsButton
                    objectName: "docActionsButton"
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("doceditor.actions.tooltip")
                    onClicked: root.nodeMenuRequested(actionsButton)
                    contentItem: VlmIcon {
                        codePoint: 0xE5D4; size: 20  // more_vert
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        color: CustomTheme.primaryText
                    }
                }
            }

            // ---- general fields
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                DocTextField {
                    objectName: "docTitleField"
                    Layout.preferredWidth: 3
                    form: root.form; controlName: "title"
                    label: VlmTr.t("doceditor.title.label")
                }
                DocDropdown {
                    objectName: "docStatusField"
                    Layout.preferredWidth: 2
                    form: root.form; controlName: "status"
                    label: VlmTr.t("doceditor.status.label")
                    choices: DocWidgets.choices("status")
                }
                DocTextField {
                    objectName: "docOwnerField"
                    Layout.preferredWidth: 2
                    form: root.form; controlName: "owner"
                    label: VlmTr.t("doceditor.owner.label")
                }
            }
            DocTextField {
                objectName: "docReplacedByField"
                visible: root.valueOf("status") === "deprecated"
                form: root.form; controlName: "replacedBy"
                label: VlmTr.t("doceditor.replacedby.label")
            }
            ReactiveTagField {
                objectName: "docTagsField"
                formGroup: root.form; controlName: "tags"
                label: VlmTr.t("doceditor.tags.label")
            }
            DocTextField {
                objectName: "docDescriptionField"
                form: root.form; controlName: "description"
                label: VlmTr.t("doceditor.description.label")
                minLines: 3
                maxLines: 12
            }
            Repeater {
                id: linkRows
                readonly property QtObject rows: root.model ? root.model.array("links") : null
                model: rows ? rows.length : 0
                RowLayout {
                    required property int index
                    objectName: "docLinkRow" + index
                    readonly property QtObject row: linkRows.rows ? linkRows.rows.at(index) : null
                    Layout.fillWidth: true
                    spacing: 16
                    DocTextField {
                        Layout.preferredWidth: 2
                        control: parent.row ? parent.row.control("label") : null
                        label: VlmTr.t("doceditor.linklabel.label")
                    }
                    DocTextField {
                        Layout.preferredWidth: 3
                        control: parent.row ? parent.row.control("url") : null
                        label: VlmTr.t("doceditor.linkurl.label")
                    }
                    DocRemoveButton { onClicked: root.model.removeAt("links", parent.index) }
                }
            }
            DocAddButton {
                objectName: "docAddLinkButton"
                label: VlmTr.t("doceditor.addlink.button")
                handler: function() { root.model.addLink() }
            }

            // ---- parameters
            DocSectionTitle {
                visible: root.model !== null && root.model.parameterNames.length > 0
                title: VlmTr.t("doceditor.parameters.section")
            }
            Repeater {
                id: parameterRows
                readonly property QtObject rows: root.model ? root.model.array("parameters") : null
                readonly property var names: root.model ? root.model.parameterNames : []
                model: rows ? Math.min(rows.length, names.length) : 0
                RowLayout {
                    required property int index
                    objectName: "docParameterRow" + index
                    readonly property QtObject row: parameterRows.rows ? parameterRows.rows.at(index) : null
                    Layout.fillWidth: true
                    spacing: 16
                    ColumnLayout {
                        Layout.preferredWidth: 2
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: VlmTr.t("doceditor.parametername.label"); font.pixelSize: 12; color: CustomTheme.secondaryText; textFormat: Text.PlainText }
                        TextField {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            topPadding: 8; bottomPadding: 8
                            enabled: false
                            text: parameterRows.names[parent.parent.index] || ""
                            font.pixelSize: 14
                            // A long name is cut at the field's end.
                            clip: true
                        }
                        Item { implicitHeight: 0 }
                    }
                    DocTextField {
                        Layout.preferredWidth: 2
                        control: parent.row ? parent.row.control("pattern") : null
                        label: VlmTr.t("doceditor.pattern.label")
                    }
                    DocTextField {
                        Layout.preferredWidth: 3
                        control: parent.row ? parent.row.control("description") : null
                        label: VlmTr.t("doceditor.fielddescription.label")
                    }
                }
            }

            // ---- the topic's sections
            Loader {
                objectName: "docTopicSectionsLoader"
                Layout.fillWidth: true
                active: root.isTopic
                visible: active
                sourceComponent: DocTopicSections { editor: root }
            }

            // ---- the topics below
            DocSectionTitle {
                visible: topics.entryHasChildren
                title: VlmTr.t("doceditor.topics.section")
            }
            DocTopicsTable {
                visible: topics.entryHasChildren
                model: topics
                columns: topicColumns
            }
            // The place of the rows below.
            Item {
                id: rowSpace
                Layout.fillWidth: true
                implicitHeight: topics.entryHasChildren ? topicRows.spaceHeight : 0
            }
        }

        DocTopicsRows {
            id: topicRows
            x: 24
            width: list.width - 48
            flickable: list
            spaceTop: body.y + rowSpace.y
            visible: topics.entryHasChildren
            table: topics
            columns: topicColumns
        }
    }
}
