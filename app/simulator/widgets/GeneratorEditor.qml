import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The editor of one payload generator: a framed box with the fields of the
// model's kind (the template panel for a template), then the preview, made
// only when the button is pressed. The embedding dialog shows the kind
// dropdown, bound to the model, and disposes the model.
ColumnLayout {
    id: root

    property GeneratorEditorModel model: null
    // Put into the preview's generator context; the instance number also
    // names the preview.
    property real instanceNumber: 1
    property string deviceName: ""
    // Milliseconds between preview samples.
    property real interval: 1000
    // The window's dialogs, for the template field dialog.
    property VlmDialogService dialogs: null

    // Enter in a one-line field.
    signal submitted()

    readonly property string kind: model ? model.typeKey : ""

    // A control of the model's current kind (read from the model itself: the
    // rows of a new kind are made while the bindings above still follow).
    function control(name) { return root.model ? root.model.control(name) : null }
    function preview() {
        if (root.model) root.model.generatePreview(root.deviceName, root.instanceNumber, root.interval)
    }

    spacing: 12

    // One cell of a row: a control key, its label word, what it is, its share
    // of the row and its help texts.
    function cell(key, word, type, extra) {
        const c = { key: key, word: word || key.toLowerCase(), type: type || "text", share: 1, helper: "", hint: "", prefix: "", options: [] }
        for (const k in (extra || {})) c[k] = extra[k]
        return c
    }
    function empty() { return { key: "", word: "", type: "empty", share: 1, helper: "", hint: "", prefix: "", options: [] } }
    function combo(key, word, prefix, options, extra) {
        return cell(key, word, "combo", Object.assign({ prefix: prefix, options: options }, extra || {}))
    }
    function rowsOf(kind) {
        switch (kind) {
        case "randomString": return [
            { lines: 1, cells: [cell("minLength", "minlength", "whole"), cell("maxLength", "maxlength", "whole"), cell("prefix"), cell("postfix")] },
            { lines: 1, cells: [cell("charSet", "charset")] }]
        case "randomNumber": return [
            { lines: 1, cells: [cell("min", "min", "real"), cell("max", "max", "real"), cell("decimals", "decimals", "whole")] },
            { lines: 1, cells: [cell("prefix"), cell("postfix"), empty()] }]
        case "counter": return [
            { lines: 1, cells: [cell("start", "start", "real"), cell("step", "step", "real"), cell("decimals", "decimals", "whole"),
                                cell("resetAfter", "resetafter", "whole", { hint: "simulator.field.never.hint" })] },
            { lines: 1, cells: [cell("prefix"), cell("postfix"), empty(), empty()] }]
        case "bool": return [
            { lines: 1, cells: [cell("trueProbability", "trueprobability", "real"), cell("trueText", "truetext"), cell("falseText", "falsetext")] }]
        case "valueList": return [
            { lines: 2, cells: [cell("values", "values", "multi", { share: 3, helper: "simulator.field.values.helper" }),
                                combo("order", "order", "simulator.pickorder.", ["random", "sequential"])] }]
        case "randomWalk": return [
            { lines: 1, cells: [cell("start", "start", "real"), cell("min", "min", "real"), cell("max", "max", "real"),
                                cell("volatility", "volatility", "real", { helper: "simulator.field.volatility.helper" })] },
            { lines: 1, cells: [cell("decimals", "decimals", "whole"), cell("prefix"), cell("postfix"), empty()] }]
        case "wave": return [
            { lines: 1, cells: [combo("shape", "shape", "simulator.waveshape.", ["sine", "square", "triangle", "sawtooth"]),
                                cell("offset", "offset", "real"), cell("amplitude", "amplitude", "real"), cell("periodSeconds", "period", "real")] },
            { lines: 1, cells: [cell("phaseDegrees", "phase", "real"), cell("noise", "noise", "real"), cell("decimals", "decimals", "whole"),
                                cell("prefix"), cell("postfix")] }]
        case "timestamp": return [
            { lines: 1, cells: [combo("format", "format", "simulator.timestampformat.", ["iso8601", "epochMillis", "epochSeconds", "pattern"]),
                                cell("pattern", "pattern", "text", { helper: "simulator.field.pattern.helper" }),
                                cell("utc", "utc", "check")] }]
        case "gpsTrack": return [
            { lines: 1, cells: [combo("mode", "mode", "simulator.gpsmode.", ["wander", "route"]), cell("centerLat", "centerlat", "real"),
                                cell("centerLon", "centerlon", "real"), cell("radiusMeters", "radius", "real")] },
            { lines: 1, cells: [cell("turnRate", "turnrate", "real"), cell("speedMps", "speed", "real"), cell("decimals", "decimals", "whole"),
                                combo("gpsFormat", "gpsformat", "simulator.gpsformat.", ["latLon", "json"])] },
            { lines: 2, cells: [cell("waypoints", "waypoints", "multi", { helper: "simulator.field.waypoints.helper" })] }]
        case "randomImage": return [
            { lines: 1, cells: [cell("folderPath", "folder", "folder", { share: 3 }), cell("extensions", "extensions", "text", { share: 2 }),
                                combo("order", "order", "simulator.pickorder.", ["random", "sequential"])] }]
        }
        return []
    }

    // The kind's fields in a framed box titled with the kind's name.
    Rectangle {
        objectName: "generatorBox"
        Layout.fillWidth: true
        implicitHeight: boxColumn.implicitHeight + 24
        radius: 4
        color: "transparent"
        border.color: CustomTheme.shade(300)

        ColumnLayout {
            id: boxColumn
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 4

            Label {
                objectName: "generatorKindTitle"
                text: root.kind !== "" ? VlmTr.t("simulator.generator." + root.kind) : ""
                font.pixelSize: 14
                font.weight: Font.Medium
                color: CustomTheme.primaryText
            }

            // One page of fields per kind, made when the kind is first shown
            // and kept (hidden) while another kind is shown: switching kinds
            // neither rebuilds nor destroys fields.
            Repeater {
                model: root.model ? root.model.availableTypeKeys : []
                delegate: Loader {
                    id: kindPage
                    required property string modelData
                    readonly property bool current: modelData === root.kind
                    property bool seen: false
                    onCurrentChanged: if (current) seen = true
                    Component.onCompleted: if (current) seen = true
                    active: seen
                    visible: current
                    Layout.fillWidth: true
                    Layout.preferredHeight: current && item ? item.implicitHeight : 0
                    sourceComponent: modelData === "template" ? templatePage : fieldsPage

                    Component {
                        id: templatePage
                        TemplateFieldsPanel {
                            objectName: "templatePanel"
                            model: root.model
                            dialogs: root.dialogs
                        }
                    }
                    Component {
                        id: fieldsPage
                        ColumnLayout {
                            spacing: 4
                            Repeater {
                                model: root.rowsOf(kindPage.modelData)
                                delegate: VlmFormRow {
                                    id: formRow
                                    required property var modelData
                                    lines: modelData.lines
                                    spacing: 16
                                    crossAxisAlignment: Qt.AlignTop
                                    readonly property real totalShares: modelData.cells.reduce((sum, c) => sum + c.share, 0)
                                    readonly property real freeWidth: width - (modelData.cells.length - 1) * 16

                                    Repeater {
                                        model: formRow.modelData.cells
                                        delegate: Loader {
                                            required property var modelData
                                            readonly property var cellData: modelData
                                            Layout.preferredWidth: formRow.freeWidth * modelData.share / formRow.totalShares
                                            Layout.maximumWidth: Layout.preferredWidth
                                            // Multi-line fields fill the row; the others keep their height.
                                            Layout.preferredHeight: modelData.type === "multi" ? formRow.rowHeight : -1
                                            Layout.alignment: Qt.AlignTop
                                            sourceComponent: {
                                                switch (modelData.type) {
                                                case "combo": return comboCell
                                                case "check": return checkCell
                                                case "multi": return multiCell
                                                case "folder": return folderCell
                                                case "empty": return emptyCell
                                                }
                                                return textCell
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Why the folder picker of the image folder did not open.
    VlmPlainText {
        objectName: "folderPickerError"
        visible: text !== "" && root.kind === "randomImage"
        Layout.fillWidth: true
        text: root.model ? root.model.folderPickerError : ""
        color: CustomTheme.errorText
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }

    // The preview.
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Label {
            text: VlmTr.t("simulator.preview.label")
            font.pixelSize: 14
            font.weight: Font.Medium
            color: CustomTheme.primaryText
        }
        Label {
            objectName: "previewCaption"
            text: VlmTr.t("simulator.preview.caption", [root.instanceNumber])
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
        Item { Layout.fillWidth: true }
        RowLayout {
            objectName: "jsonIndicator"
            spacing: 4
            readonly property QtObject validateJson: root.kind === "template" ? root.control("validateJson") : null
            readonly property bool invalid: root.model ? root.model.previewInvalidJson : false
            visible: root.kind === "template" && root.model !== null && root.model.hasPreview &&
                     root.model.previewError === "" && validateJson !== null && validateJson.value === true
            VlmIcon {
                codePoint: VlmIcons.codePoint(parent.invalid ? "error" : "check_circle")
                size: 18
                // A green dark enough to read at 4.5:1 on the dialog.
                color: parent.invalid ? CustomTheme.errorText : "#2E7D32"
            }
            Label {
                objectName: "jsonIndicatorText"
                text: VlmTr.t(parent.invalid ? "simulator.preview.invalidjson" : "simulator.preview.validjson")
                font.pixelSize: 12
                color: parent.invalid ? CustomTheme.errorText : CustomTheme.primaryText
            }
        }
        Button {
            objectName: "previewButton"
            flat: true
            ToolTip.visible: hovered
            ToolTip.text: VlmTr.t("simulator.preview.tooltip")
            contentItem: RowLayout {
                spacing: 6
                VlmIcon { codePoint: 0xE5D5; size: 18; color: CustomTheme.primaryText }  // refresh
                Text {
                    text: VlmTr.t("simulator.preview.button")
                    color: CustomTheme.primaryText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
            onClicked: root.preview()
        }
    }

    VlmPlainText {
        objectName: "previewError"
        visible: root.model !== null && root.model.hasPreview && root.model.previewError !== ""
        Layout.fillWidth: true
        text: root.model ? root.model.previewError : ""
        color: CustomTheme.errorText
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }

    PreviewChart {
        objectName: "previewChart"
        readonly property bool shown: root.model !== null && root.model.hasPreview && root.model.previewError === "" &&
                                      root.kind !== "template" && root.model.previewNumbers.length > 1
        visible: shown
        Layout.fillWidth: true
        Layout.preferredHeight: 90
        numbers: shown ? root.model.previewNumbers : []
        lineColor: CustomTheme.primary
        baselineColor: CustomTheme.shade(300)
    }

    // The samples: the template's one in a frame of at most eight lines, the
    // others joined by " · " in at most three lines; both selectable.
    Rectangle {
        objectName: "previewSamplesFrame"
        readonly property bool isTemplate: root.kind === "template"
        visible: root.model !== null && root.model.hasPreview && root.model.previewError === ""
        Layout.fillWidth: true
        implicitHeight: samplesFlick.height + (isTemplate ? 16 : 0)
        color: "transparent"
        radius: 4
        border.color: isTemplate ? CustomTheme.shade(300) : "transparent"
        Flickable {
            id: samplesFlick
            x: parent.isTemplate ? 8 : 0
            y: parent.isTemplate ? 8 : 0
            width: parent.width - 2 * x
            height: Math.min(samples.implicitHeight, samples.lineHeight * (parent.isTemplate ? 8 : 3))
            contentHeight: samples.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: samplesFlick.contentHeight > samplesFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            TextEdit {
                id: samples
                objectName: "previewSamples"
                readonly property real lineHeight: Math.ceil(fontMetrics.height)
                width: samplesFlick.width - 12
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: parent.parent.isTemplate ? "DejaVu Sans Mono" : font.family
                font.pixelSize: 13
                color: CustomTheme.primaryText
                text: root.model && root.model.hasPreview ? root.model.previewSamples.join(" · ") : ""
                FontMetrics { id: fontMetrics; font: samples.font }
            }
        }
    }

    // ---- the cells ----

    // Label of a field: "simulator.field.<word>.label".
    function labelOf(c) { return VlmTr.t("simulator.field." + c.word + ".label") }

    Component {
        id: emptyCell
        Item {}
    }
    Component {
        id: textCell
        ColumnLayout {
            id: textField
            readonly property var c: parent ? parent.cellData : ({})
            spacing: 0
            // Room for the label that a filled field shows above its text.
            Item { implicitHeight: 12 }
            VlmReactiveTextField {
                id: input
                objectName: textField.c.key + "Field"
                Layout.fillWidth: true
                control: root.control(textField.c.key)
                label: root.labelOf(textField.c)
                field.placeholderText: textField.c.hint !== "" ? label + " · " + VlmTr.t(textField.c.hint) : label
                field.inputMethodHints: textField.c.type === "whole" ? Qt.ImhFormattedNumbersOnly
                                        : textField.c.type === "real" ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
                onAccepted: root.submitted()
            }
            Text {
                visible: textField.c.helper !== "" && input.control !== null && input.control.errorText === ""
                Layout.fillWidth: true
                text: textField.c.helper !== "" ? VlmTr.t(textField.c.helper) : ""
                elide: Text.ElideRight
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }
    }
    Component {
        id: folderCell
        RowLayout {
            id: folderField
            readonly property var c: parent ? parent.cellData : ({})
            spacing: 4
            VlmReactiveTextField {
                objectName: "folderPathField"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 12
                control: root.control("folderPath")
                label: root.labelOf(folderField.c)
                onAccepted: root.submitted()
            }
            ToolButton {
                objectName: "folderButton"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 12
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("simulator.field.folder.tooltip")
                contentItem: VlmIcon {
                    codePoint: VlmIcons.codePoint("folder_open")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.model.chooseFolder(VlmTr.t("simulator.field.folder.tooltip"))
            }
        }
    }
    Component {
        id: comboCell
        ColumnLayout {
            id: comboField
            readonly property var c: parent ? parent.cellData : ({})
            readonly property QtObject control: root.control(c.key)
            spacing: 0
            Label {
                text: root.labelOf(comboField.c)
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            ComboBox {
                objectName: comboField.c.key + "Box"
                Layout.fillWidth: true
                model: comboField.c.options.map(o => VlmTr.t(comboField.c.prefix + o))
                currentIndex: comboField.control ? Math.max(0, comboField.c.options.indexOf(String(comboField.control.value))) : 0
                onActivated: index => comboField.control.updateFromUser(comboField.c.options[index])
            }
        }
    }
    Component {
        id: checkCell
        CheckboxField {
            readonly property var c: parent ? parent.cellData : ({})
            objectName: c.key + "Check"
            controlName: c.key
            label: root.labelOf(c)
            // The form of the kind this row was made for: while the kind
            // changes, the row goes before it could look into another form.
            Component.onCompleted: formGroup = root.model ? root.model.form : null
        }
    }
    Component {
        id: multiCell
        ColumnLayout {
            id: multiField
            readonly property var c: parent ? parent.cellData : ({})
            readonly property QtObject control: root.control(c.key)
            spacing: 2
            MultiLineField {
                objectName: multiField.c.key + "Field"
                Layout.fillWidth: true
                Layout.fillHeight: true
                control: multiField.control
                label: root.labelOf(multiField.c)
            }
            Text {
                readonly property string error: multiField.control ? multiField.control.errorText : ""
                objectName: multiField.c.key + "Message"
                Layout.fillWidth: true
                text: error !== "" ? error : (multiField.c.helper !== "" ? VlmTr.t(multiField.c.helper) : "")
                visible: text !== ""
                elide: Text.ElideRight
                font.pixelSize: 12
                color: error !== "" ? CustomTheme.errorText : CustomTheme.secondaryText
            }
        }
    }
}
