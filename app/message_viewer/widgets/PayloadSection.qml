import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The payload of the message selected in a topic viewer, under a header line:
// the title, the interpreted/raw switch of a protocol topic or a chip naming
// how the payload reads, the decoder of the topic, the changes switch and the
// copy button. Below, the view the presenter chooses fills the rest: the
// changes since the previous message, the interpretation, a decode error,
// text, a number with the topic's minimum, maximum and mean, a JSON tree, an
// image, a hex dump or the position on the map.
Item {
    id: root

    property MessageViewerViewmodel viewModel
    // A rebirth request of one edge node, to be confirmed and sent.
    signal rebirthRequested(string groupId, string edgeNodeId)
    // Whether the map also shows the topic's last 1000 positions; the owner
    // keeps it across messages (the map writes it when the user toggles it).
    property bool showLast1000: false

    readonly property PayloadSectionPresenter presenter: presenter
    // The height the section needs to show its view whole, for a view that
    // has no scroll of its own to keep (the interpretation); 0 for the views
    // that fill whatever height they get and scroll inside it.
    readonly property real neededHeight: viewLoader.item && presenter.view === PayloadSectionPresenter.Interpreted
                                         ? header.height + sectionColumn.spacing + viewLoader.item.naturalHeight : 0
    // The map of a position payload, while one is shown.
    readonly property Item mapView: viewLoader.item && presenter.view === PayloadSectionPresenter.MapView
                                    ? viewLoader.item : null

    // Moves the map to the shown position, keeping the zoom the user chose.
    function recenter() {
        if (root.mapView) root.mapView.recenter()
    }

    implicitWidth: 480
    implicitHeight: 320

    PayloadSectionPresenter {
        id: presenter
        viewModel: root.viewModel
        // Another position pans the map there at the zoom the user chose.
        onContentChanged: Qt.callLater(root.recenter)
    }

    component HeaderButton: ToolButton {
        property int codePoint
        property color iconColor: Material.foreground
        property string tip
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        hoverEnabled: true
        ToolTip.visible: tip.length > 0 && hovered
        ToolTip.text: tip
        ToolTip.delay: 500
        contentItem: VlmIcon {
            codePoint: parent.codePoint
            size: 20
            color: parent.iconColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    component SwitchSide: Button {
        checkable: true
        font.capitalization: Font.MixedCase
        flat: true
        Layout.preferredHeight: 32
        topInset: 0
        bottomInset: 0
        leftPadding: 10
        rightPadding: 10
        font.pixelSize: 13
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: VlmTr.t("messagedetailview.interpreted.tooltip")
        background: Rectangle {
            radius: 4
            color: parent.checked ? CustomTheme.shade(300) : "transparent"
            border.color: CustomTheme.shade(400)
        }
    }

    ColumnLayout {
        id: sectionColumn
        anchors.fill: parent
        spacing: 4

        // Header -------------------------------------------------------------
        RowLayout {
            id: header
            objectName: "payloadHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            spacing: 8
            visible: presenter.hasMessage

            Label {
                objectName: "payloadTitle"
                text: VlmTr.t("messagedetailview.payload.label")
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }

            RowLayout {
                id: interpretationSwitch
                objectName: "interpretationSwitch"
                visible: presenter.showsInterpretationSwitch
                spacing: 0
                ButtonGroup { id: sides }
                SwitchSide {
                    objectName: "interpretedButton"
                    ButtonGroup.group: sides
                    text: presenter.interpretedLabel
                    checked: !presenter.raw
                    onClicked: presenter.setRaw(false)
                }
                SwitchSide {
                    objectName: "rawButton"
                    ButtonGroup.group: sides
                    text: VlmTr.t("messagedetailview.raw.label")
                    checked: presenter.raw
                    onClicked: presenter.setRaw(true)
                }
            }

            Rectangle {
                id: chip
                objectName: "payloadChip"
                visible: !presenter.showsInterpretationSwitch
                implicitWidth: chipLabel.implicitWidth + 20
                implicitHeight: 26
                radius: 13
                color: CustomTheme.shade(200)
                Label {
                    id: chipLabel
                    objectName: "payloadChipLabel"
                    anchors.centerIn: parent
                    text: presenter.chipText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                }
            }

            Item { Layout.fillWidth: true }

            ComboBox {
                id: decoderBox
                objectName: "decoderBox"
                visible: presenter.showsDecoderChoice
                Layout.preferredWidth: 160
                Layout.preferredHeight: 40
                topInset: 2
                bottomInset: 2
                font.pixelSize: 13
                model: presenter.decoderLabels
                currentIndex: presenter.decoderIndex
                onActivated: (index) => presenter.chooseDecoder(index)
                hoverEnabled: true
                ToolTip.visible: hovered && !popup.visible
                ToolTip.delay: 500
                ToolTip.text: VlmTr.t("messagedetailview.decoder.tooltip")
            }

            HeaderButton {
                objectName: "changesButton"
                codePoint: 0xEB7D  // difference
                iconColor: presenter.showChanges ? CustomTheme.accent : Material.foreground
                tip: VlmTr.t("messagedetailview.changes.tooltip")
                onClicked: presenter.toggleShowChanges()
            }

            // An image has nothing to copy; the button keeps its place.
            HeaderButton {
                objectName: "copyButton"
                codePoint: 0xE14D  // content_copy
                opacity: presenter.copyVisible ? 1 : 0
                enabled: presenter.copyVisible
                tip: VlmTr.t("messagedetailview.copypayload.label")
                onClicked: presenter.copyPayload()
            }
        }

        // The view -----------------------------------------------------------
        Loader {
            id: viewLoader
            objectName: "payloadView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (presenter.view) {
                case PayloadSectionPresenter.Changes: return changesView
                case PayloadSectionPresenter.Interpreted: return interpretedView
                case PayloadSectionPresenter.DecodeError: return errorView
                case PayloadSectionPresenter.TextView: return textView
                case PayloadSectionPresenter.NumberView: return numberView
                case PayloadSectionPresenter.JsonView: return jsonView
                case PayloadSectionPresenter.ImageView: return imageView
                case PayloadSectionPresenter.HexView: return hexView
                case PayloadSectionPresenter.MapView: return mapView
                default: return null
                }
            }
        }
    }

    // Selectable text without the look of a field.
    component PayloadText: TextArea {
        readOnly: true
        selectByMouse: true
        persistentSelection: true
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        textFormat: TextEdit.PlainText
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        topInset: 0
        bottomInset: 0
        background: null
    }

    // Long texts in the body style with airy lines, short ones large.
    component StyledPayloadText: PayloadText {
        readonly property bool isLong: text.length > 24
        font.pixelSize: isLong ? 16 : 32
        // Worked out here: the handler may run before isLong follows the text.
        function spaceLines() { presenter.setLineHeight(textDocument, text.length > 24 ? 1.7 : 1.0) }
        onTextChanged: spaceLines()
        Component.onCompleted: spaceLines()
    }

    Component {
        id: textView
        ColumnLayout {
            objectName: "textView"
            spacing: 4
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true
                StyledPayloadText {
                    objectName: "payloadText"
                    text: presenter.text
                }
            }
            Label {
                objectName: "textTruncated"
                visible: presenter.textTruncatedText !== ""
                text: presenter.textTruncatedText
                color: CustomTheme.shade(600)
                font.italic: true
            }
        }
    }

    Component {
        id: numberView
        // Three groups spread across the width: the number, its minimum and
        // maximum, its mean.
        RowLayout {
            objectName: "numberView"
            spacing: 16
            StyledPayloadText {
                objectName: "payloadText"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                text: presenter.text
            }
            GridLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 8
                columns: 2
                columnSpacing: 8
                rowSpacing: 4
                Label {
                    Layout.preferredWidth: 36
                    text: VlmTr.t("messagedetailview.min.label")
                    color: CustomTheme.shade(600)
                }
                PayloadText { objectName: "minValue"; Layout.fillWidth: true; text: presenter.minText; font: presenter.payloadFont }
                Label {
                    Layout.preferredWidth: 36
                    text: VlmTr.t("messagedetailview.max.label")
                    color: CustomTheme.shade(600)
                }
                PayloadText { objectName: "maxValue"; Layout.fillWidth: true; text: presenter.maxText; font: presenter.payloadFont }
            }
            GridLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 8
                columns: 2
                columnSpacing: 8
                Label {
                    Layout.preferredWidth: 36
                    text: VlmTr.t("messagedetailview.avg.label")
                    color: CustomTheme.shade(600)
                }
                PayloadText { objectName: "avgValue"; Layout.fillWidth: true; text: presenter.avgText; font: presenter.payloadFont }
            }
        }
    }

    Component {
        id: jsonView
        JsonTreeView {
            objectName: "jsonView"
            model: presenter.jsonModel
            valueFont: presenter.payloadFont
        }
    }

    Component {
        id: imageView
        Flickable {
            id: imageFlick
            objectName: "imageView"
            clip: true
            contentWidth: width
            contentHeight: picture.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Image {
                id: picture
                objectName: "payloadImage"
                source: presenter.imageSource
                asynchronous: false
                cache: false
                fillMode: Image.PreserveAspectFit
                // At its own size, smaller when the section is narrower.
                width: Math.min(implicitWidth, imageFlick.width)
                height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 0
            }
        }
    }

    Component {
        id: hexView
        ColumnLayout {
            objectName: "hexView"
            spacing: 4
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                PayloadText {
                    objectName: "hexText"
                    text: presenter.hexText
                    font: presenter.payloadFont
                    wrapMode: TextEdit.NoWrap
                }
            }
            Label {
                objectName: "hexTruncated"
                visible: presenter.hexTruncatedText !== ""
                text: presenter.hexTruncatedText
                color: CustomTheme.shade(600)
                font.italic: true
            }
        }
    }

    Component {
        id: errorView
        ScrollView {
            objectName: "errorView"
            contentWidth: availableWidth
            clip: true
            PayloadText {
                objectName: "decodeError"
                text: presenter.errorText
                color: CustomTheme.errorText
                font.pixelSize: 14
            }
        }
    }

    Component {
        id: changesView
        ColumnLayout {
            objectName: "changesView"
            spacing: 8
            Label {
                objectName: "changesLine"
                Layout.fillWidth: true
                text: presenter.changesText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
            }
            PayloadDiffView {
                objectName: "changesDiff"
                visible: presenter.hasPrevious
                Layout.fillWidth: true
                Layout.fillHeight: true
                oldValue: presenter.diffOld
                newValue: presenter.diffNew
            }
            Item {
                visible: !presenter.hasPrevious
                Layout.fillHeight: true
            }
        }
    }

    // A protocol profile's interpretation, in collapsible sections.
    Component {
        id: interpretedView
        InterpretedPayloadView {
            objectName: "interpretedView"
            message: root.viewModel ? root.viewModel.selectedMessage : undefined
            decoding: root.viewModel ? root.viewModel.decoding : null
            sparkplugView: root.viewModel ? root.viewModel.sparkplugView : null
            collapsedSections: root.viewModel ? root.viewModel.collapsedSections : null
            onRebirthRequested: (groupId, edgeNodeId) => root.rebirthRequested(groupId, edgeNodeId)
        }
    }

    Component {
        id: mapView
        MessageMapView {
            id: map
            objectName: "mapView"
            payload: presenter.text
            earlierPayloads: presenter.earlierPayloads
            // Both ways: the owner's choice reaches the map, the map's toggle the owner.
            onShowLast1000Changed: if (root.showLast1000 !== showLast1000) root.showLast1000 = showLast1000
            Binding on showLast1000 { value: root.showLast1000 }
        }
    }
}
