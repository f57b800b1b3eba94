import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// What the editor area shows while the documentation root is selected: the
// documentation's title, owner and description (bound to the root editor
// model's form), its revision, the button that clears it, the four counts
// of its topics and the table of every documented topic. One scrolling
// column; the table's rows are the list's delegates.
Item {
    id: root

    property DocumentationViewmodel viewmodel: null
    readonly property QtObject form: root.viewmodel && root.viewmodel.rootEditor ? root.viewmodel.rootEditor.form : null

    // The clear button was pressed: the page asks before it clears.
    signal clearAllRequested()

    DocOverviewModel { id: overview; viewmodel: root.viewmodel }
    DocTopicsTableModel { id: topics; objectName: "docOverviewTopics"; viewmodel: root.viewmodel }
    DocTopicsColumns { id: topicColumns; model: topics; width: list.width - 48 }

    component Count: ColumnLayout {
        property string label
        property int value
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2
        Label {
            Layout.fillWidth: true
            text: parent.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
        Label {
            objectName: "docCountValue"
            text: String(parent.value)
            font.pixelSize: 28
            color: CustomTheme.primaryText
        }
    }

    Flickable {
        id: list
        objectName: "docOverviewList"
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

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                spacing: 10
                VlmIcon { codePoint: 0xEA19; size: 28; color: CustomTheme.primaryText }  // menu_book
                Label {
                    objectName: "docOverviewTitle"
                    Layout.fillWidth: true
                    text: VlmTr.t("docoverview.title")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 22
                    color: CustomTheme.primaryText
                }
                Label {
                    objectName: "docOverviewRevision"
                    text: VlmTr.t("docoverview.revision", [String(overview.revision)])
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: CustomTheme.secondaryText
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 16
                DocTextField {
                    objectName: "docOverviewTitleField"
                    Layout.preferredWidth: 3
                    form: root.form
                    controlName: "title"
                    label: VlmTr.t("doceditor.title.label")
                }
                DocTextField {
                    objectName: "docOverviewOwnerField"
                    Layout.preferredWidth: 2
                    form: root.form
                    controlName: "owner"
                    label: VlmTr.t("doceditor.owner.label")
                }
            }
            DocTextField {
                objectName: "docOverviewDescriptionField"
                form: root.form
                controlName: "description"
                label: VlmTr.t("doceditor.description.label")
                minLines: 3
                maxLines: 12
            }

            DocSectionTitle {
                title: VlmTr.t("docoverview.contents.section")
                Button {
                    id: clearButton
                    objectName: "docClearAllButton"
                    flat: true
                    enabled: overview.canClear
                    onClicked: root.clearAllRequested()
                    contentItem: RowLayout {
                        spacing: 6
                        VlmIcon {
                            codePoint: 0xE16C  // delete_sweep
                            size: 20
                            color: clearButton.enabled ? CustomTheme.errorText : clearButton.VlmTheme.of.color("disabled")
                        }
                        Label {
                            text: VlmTr.t("docoverview.clearall.button")
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: clearButton.enabled ? CustomTheme.errorText : clearButton.VlmTheme.of.color("disabled")
                        }
                    }
                }
            }

            RowLayout {
                objectName: "docCounts"
                Layout.fillWidth: true
                spacing: 16
                Count { objectName: "docCountTopics"; label: VlmTr.t("docoverview.topics.label"); value: overview.topicCount }
                Count { objectName: "docCountTemplates"; label: VlmTr.t("docoverview.templates.label"); value: overview.templateCount }
                Count { objectName: "docCountUndocumented"; label: VlmTr.t("docoverview.undocumented.label"); value: overview.undocumentedCount }
                Count { objectName: "docCountDeprecated"; label: VlmTr.t("docoverview.deprecated.label"); value: overview.deprecatedCount }
            }

            DocSectionTitle { title: VlmTr.t("doceditor.topics.section") }
            DocTopicsTable { model: topics; columns: topicColumns }
            // The place of the rows below.
            Item {
                id: rowSpace
                Layout.fillWidth: true
                implicitHeight: topicRows.spaceHeight
            }
        }

        DocTopicsRows {
            id: topicRows
            x: 24
            width: list.width - 48
            flickable: list
            spaceTop: body.y + rowSpace.y
            table: topics
            columns: topicColumns
        }
    }
}
