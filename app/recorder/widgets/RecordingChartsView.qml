import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtCharts
import VlmKit
import Ombrix

// The charts tab of a recording: the topic, the mode, the value or the
// track's paths; the value chart with its figures and three dashed lines
// beside the interval histogram, or the track on the map.
Item {
    id: root

    property RecordingChartsViewmodel viewmodel: null
    readonly property var vm: root.viewmodel
    readonly property color dividerColor: "#1F000000"
    onViewmodelChanged: Qt.callLater(chart.refill)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.vm !== null && root.vm.hasRecording && root.vm.hasTopic

        // --- Toolbar ---
        RowLayout {
            objectName: "chartsToolbar"
            Layout.fillWidth: true
            Layout.margins: 6
            spacing: 6

            // Long topics elided in the middle, whole in the tooltip.
            MiddleElidedComboBox {
                objectName: "topicBox"
                Layout.preferredWidth: 260
                model: root.vm ? root.vm.topics : []
                currentIndex: root.vm ? root.vm.topics.indexOf(root.vm.topic) : -1
                onActivated: (index) => root.vm.chooseTopic(model[index])
                hint: VlmTr.t("recordingcharts.topic.tooltip")
            }
            ToolButton {
                objectName: "numbersButton"
                checkable: true
                checked: root.vm !== null && !root.vm.positionsMode
                onClicked: root.vm.choosePositions(false)
                contentItem: VlmIcon { codePoint: 0xE6E1; size: 22; color: parent.checked ? CustomTheme.accent : CustomTheme.primaryText }  // show_chart
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("recordingcharts.numbers.tooltip")
            }
            ToolButton {
                objectName: "positionsButton"
                checkable: true
                checked: root.vm !== null && root.vm.positionsMode
                onClicked: root.vm.choosePositions(true)
                contentItem: VlmIcon { codePoint: 0xE55B; size: 22; color: parent.checked ? CustomTheme.accent : CustomTheme.primaryText }  // map
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("recordingcharts.positions.tooltip")
            }
            Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 28; color: root.dividerColor }

            // Numbers: the value and a typed path.
            ComboBox {
                objectName: "selectorBox"
                visible: root.vm !== null && !root.vm.positionsMode
                Layout.preferredWidth: 220
                model: root.vm ? root.vm.selectorTexts : []
                currentIndex: root.vm ? root.vm.selectorIndex : -1
                onActivated: (index) => root.vm.chooseSelector(index)
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("recordingcharts.value.tooltip")
            }
            ColumnLayout {
                visible: root.vm !== null && !root.vm.positionsMode
                spacing: 0
                TextField {
                    id: pathField
                    objectName: "pathField"
                    Layout.preferredWidth: 240
                    placeholderText: VlmTr.t("recordingcharts.path.label") + "  ($.sensor.value)"
                    placeholderTextColor: CustomTheme.secondaryText
                    onTextEdited: root.vm.form.control("path").updateFromUser(text)
                    onAccepted: root.vm.applyTypedPath()
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("recordingcharts.path.help")
                }
                Label {
                    objectName: "pathError"
                    visible: text !== ""
                    text: root.vm ? root.vm.form.control("path").errorText : ""
                    color: CustomTheme.errorText
                    font.pixelSize: 12
                }
            }
            ToolButton {
                objectName: "applyPathButton"
                visible: root.vm !== null && !root.vm.positionsMode
                onClicked: root.vm.applyTypedPath()
                contentItem: VlmIcon { codePoint: 0xE5CA; size: 22; color: CustomTheme.primaryText }  // check
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("recordingcharts.path.tooltip")
            }

            // Positions: the two paths, unless the payloads are coordinate text.
            Label {
                visible: root.vm !== null && root.vm.positionsMode && !root.vm.topicHasCoordinates
                text: VlmTr.t("recordingcharts.latitude.label")
            }
            ComboBox {
                objectName: "latitudeBox"
                visible: root.vm !== null && root.vm.positionsMode && !root.vm.topicHasCoordinates
                Layout.preferredWidth: 200
                model: root.vm ? root.vm.pathTexts : []
                currentIndex: root.vm ? root.vm.latitudeIndex : 0
                onActivated: (index) => root.vm.chooseLatitude(index)
            }
            Label {
                visible: root.vm !== null && root.vm.positionsMode && !root.vm.topicHasCoordinates
                text: VlmTr.t("recordingcharts.longitude.label")
            }
            ComboBox {
                objectName: "longitudeBox"
                visible: root.vm !== null && root.vm.positionsMode && !root.vm.topicHasCoordinates
                Layout.preferredWidth: 200
                model: root.vm ? root.vm.pathTexts : []
                currentIndex: root.vm ? root.vm.longitudeIndex : 0
                onActivated: (index) => root.vm.chooseLongitude(index)
            }
            Item { Layout.fillWidth: true }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: root.dividerColor }
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: true
            visible: root.vm !== null && root.vm.loading
        }

        // --- Numbers ---
        RowLayout {
            objectName: "numbersBody"
            visible: root.vm !== null && !root.vm.positionsMode
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 12
                spacing: 4

                Flow {
                    objectName: "figures"
                    Layout.fillWidth: true
                    spacing: 16
                    visible: root.vm !== null && root.vm.figures.count !== undefined
                    Repeater {
                        model: [["recordingcharts.count.label", "count"], ["recordingcharts.min.label", "min"],
                                ["recordingcharts.max.label", "max"], ["recordingcharts.avg.label", "avg"]]
                        delegate: Row {
                            required property var modelData
                            spacing: 4
                            Label { text: VlmTr.t(modelData[0]); font.weight: Font.Medium }
                            Label { text: root.vm && root.vm.figures[modelData[1]] !== undefined ? root.vm.figures[modelData[1]] : "" }
                        }
                    }
                    Label {
                        visible: text !== ""
                        text: root.vm && root.vm.figures.skipped ? root.vm.figures.skipped : ""
                        color: CustomTheme.secondaryText
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Label {
                        objectName: "noValuesHint"
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 24, 480)
                        visible: root.vm !== null && !root.vm.hasSeries
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: CustomTheme.secondaryText
                        text: root.vm && !root.vm.loading ? VlmTr.t("recordingcharts.novalues.label") : ""
                    }

                    ChartView {
                        id: chart
                        objectName: "valueChart"
                        anchors.fill: parent
                        // Hidden by opacity: the chart kit does not draw changes made while invisible.
                        opacity: root.vm !== null && root.vm.hasSeries ? 1 : 0
                        antialiasing: true
                        legend.visible: false
                        // Room below the plot for the time labels drawn over it.
                        margins.left: 4; margins.right: 4; margins.top: 4; margins.bottom: 4 + timeLabels.labelHeight
                        backgroundColor: "transparent"

                        // Its labels are drawn by the view (the kit elides its
                        // own where they are close): as many ticks as labels
                        // fit whole side by side, five at most.
                        DateTimeAxis {
                            id: timeAxis
                            min: root.vm && root.vm.hasSeries ? root.vm.timeMin : new Date(0)
                            max: root.vm && root.vm.hasSeries ? root.vm.timeMax : new Date(1000)
                            format: root.vm && root.vm.timeFormat !== "" ? root.vm.timeFormat : "HH:mm:ss.zzz"
                            tickCount: Math.max(2, Math.min(5, Math.floor((chart.plotArea.width + timeLabels.gap)
                                                                          / (timeLabels.labelWidth + timeLabels.gap))))
                            labelsFont.pixelSize: 11
                            labelsVisible: false
                        }
                        ValueAxis {
                            id: valueAxis
                            min: root.vm ? root.vm.axisMin : 0
                            max: root.vm ? root.vm.axisMax : 1
                            labelsFont.pixelSize: 11
                        }
                        LineSeries {
                            id: values
                            objectName: "valueSeries"
                            axisX: timeAxis
                            axisY: valueAxis
                            width: 2
                            color: root.vm ? root.vm.topicColor : "black"
                        }
                        LineSeries {
                            objectName: "minLine"
                            name: VlmTr.t("recordingcharts.min.label")
                            axisX: timeAxis; axisY: valueAxis
                            width: 2; style: Qt.DashLine; color: CustomTheme.secondaryText
                        }
                        LineSeries {
                            objectName: "maxLine"
                            name: VlmTr.t("recordingcharts.max.label")
                            axisX: timeAxis; axisY: valueAxis
                            width: 2; style: Qt.DashLine; color: CustomTheme.secondaryText
                        }
                        LineSeries {
                            objectName: "avgLine"
                            name: VlmTr.t("recordingcharts.avg.label")
                            axisX: timeAxis; axisY: valueAxis
                            width: 2; style: Qt.DashLine; color: CustomTheme.secondaryText
                        }

                        function refill() {
                            if (!root.vm) return
                            root.vm.fillSeries(values)
                            const lines = [[chart.series(1), root.vm.valueMin], [chart.series(2), root.vm.valueMax],
                                           [chart.series(3), root.vm.valueMean]]
                            for (const [line, y] of lines) {
                                line.clear()
                                if (root.vm.hasSeries) {
                                    line.append(root.vm.timeMin.getTime(), y)
                                    line.append(root.vm.timeMax.getTime(), y)
                                }
                            }
                        }
                        Connections {
                            target: root.vm
                            function onChanged() { Qt.callLater(chart.refill) }
                        }
                        Component.onCompleted: Qt.callLater(refill)
                    }

                    // The time axis' labels, centred under the kit's ticks
                    // (evenly spaced from the axis' start to its end), the
                    // outer ones kept inside the chart.
                    Item {
                        id: timeLabels
                        objectName: "chartTimeLabels"
                        anchors.fill: chart
                        visible: chart.opacity > 0
                        readonly property real gap: 24
                        // The widest label of the format.
                        readonly property real labelWidth: Math.ceil(timeLabelMetrics.advanceWidth)
                        readonly property real labelHeight: Math.ceil(timeLabelMetrics.height) + 6
                        TextMetrics {
                            id: timeLabelMetrics
                            font.pixelSize: 11
                            text: Qt.formatDateTime(new Date(2000, 11, 28, 23, 58, 58, 888), timeAxis.format)
                        }
                        Repeater {
                            model: timeAxis.tickCount
                            delegate: Text {
                                required property int index
                                readonly property real time: timeAxis.min.getTime()
                                    + index * (timeAxis.max.getTime() - timeAxis.min.getTime()) / Math.max(1, timeAxis.tickCount - 1)
                                readonly property real centre: {
                                    chart.plotArea; valueAxis.min; valueAxis.max
                                    return chart.mapToPosition(Qt.point(time, valueAxis.min), values).x
                                }
                                objectName: "chartTimeLabel"
                                text: Qt.formatDateTime(new Date(time), timeAxis.format)
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: valueAxis.labelsColor
                                x: Math.max(0, Math.min(timeLabels.width - width, centre - width / 2))
                                y: chart.plotArea.y + chart.plotArea.height + 4
                            }
                        }
                    }
                }
            }

            Rectangle { Layout.preferredWidth: 1; Layout.fillHeight: true; color: root.dividerColor }
            ColumnLayout {
                objectName: "intervalsPanel"
                Layout.preferredWidth: 360
                Layout.fillHeight: true
                spacing: 4
                Label {
                    Layout.margins: 12
                    text: VlmTr.t("recordingcharts.intervals.title")
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
                Item {
                    id: histogramArea
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property var bars: root.vm ? root.vm.histogramBars : []
                    // The bar under the pointer: its span and count show beside it.
                    property int hoveredIndex: -1
                    HoverHandler { id: histogramHover }
                    ToolTip {
                        objectName: "histogramTip"
                        visible: histogramArea.hoveredIndex >= 0 && histogramArea.hoveredIndex < histogramArea.bars.length
                        x: Math.min(histogramHover.point.position.x + 12, histogramArea.width - width)
                        y: Math.max(0, histogramHover.point.position.y - height - 8)
                        text: visible ? histogramArea.bars[histogramArea.hoveredIndex].span + ": "
                                        + histogramArea.bars[histogramArea.hoveredIndex].count : ""
                    }
                    Label {
                        objectName: "noIntervalsHint"
                        anchors.centerIn: parent
                        visible: parent.bars.length === 0
                        text: VlmTr.t("recordingcharts.nointervals.label")
                        color: CustomTheme.secondaryText
                    }
                    ChartView {
                        objectName: "histogram"
                        anchors.fill: parent
                        visible: parent.bars.length > 0
                        legend.visible: false
                        antialiasing: true
                        backgroundColor: "transparent"
                        margins.left: 0; margins.right: 0; margins.top: 0; margins.bottom: 0
                        BarSeries {
                            onHovered: (status, index) => histogramArea.hoveredIndex = status ? index : -1
                            axisX: BarCategoryAxis {
                                categories: histogramArea.bars.map(b => b.label)
                                labelsFont.pixelSize: 11
                                labelsAngle: -60
                            }
                            axisY: ValueAxis {
                                min: 0
                                // Room above the highest bar.
                                max: Math.max(1, Math.ceil((root.vm ? root.vm.histogramMax : 1) * 1.1))
                                labelsFont.pixelSize: 11
                                labelFormat: "%d"
                            }
                            BarSet {
                                color: CustomTheme.primary
                                borderColor: CustomTheme.primary
                                values: histogramArea.bars.map(b => b.count)
                            }
                        }
                    }
                }
                Label {
                    objectName: "histogramCaption"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.bottomMargin: 12
                    visible: text !== ""
                    text: root.vm ? root.vm.histogramCaption : ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: CustomTheme.secondaryText
                }
            }
        }

        // --- Positions ---
        Item {
            objectName: "positionsBody"
            visible: root.vm !== null && root.vm.positionsMode
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "trackHint"
                anchors.centerIn: parent
                visible: root.vm !== null && root.vm.trackSize === 0
                color: CustomTheme.secondaryText
                text: !root.vm ? "" : !root.vm.canShowTrack ? VlmTr.t("recordingcharts.nopositions.label")
                                                             : root.vm.loading ? "" : VlmTr.t("recordingcharts.notrack.label")
            }
            Loader {
                id: mapLoader
                anchors.fill: parent
                active: root.vm !== null && root.vm.trackSize > 0
                // A new map for another topic, count or first position; else the user's camera stays.
                property string key: root.vm ? root.vm.trackKey : ""
                onKeyChanged: if (active) { active = false; active = Qt.binding(() => root.vm !== null && root.vm.trackSize > 0) }
                sourceComponent: TileMapView {
                    id: trackMap
                    objectName: "trackMap"
                    track: root.vm.trackPositions
                    trackColor: root.vm.topicColor
                    trackWidth: 3
                    activeFocusOnTab: true
                    markers: {
                        const t = root.vm.trackPositions
                        if (t.length === 0) return []
                        return [{latitude: t[0].latitude, longitude: t[0].longitude, size: 20, color: CustomTheme.primary, ring: true},
                                {latitude: t[t.length - 1].latitude, longitude: t[t.length - 1].longitude, size: 32, color: CustomTheme.accent}]
                    }
                    property bool fitted: false
                    function fitOnce() {
                        if (fitted || width <= 0 || height <= 0) return
                        fitted = true
                        fitTrack(48, 18, 16)
                    }
                    onWidthChanged: fitOnce()
                    onHeightChanged: fitOnce()
                    Component.onCompleted: fitOnce()

                    MapCompass {
                        map: trackMap
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 8
                    }

                    Label {
                        objectName: "trackAttribution"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        leftPadding: 4; rightPadding: 4; topPadding: 1; bottomPadding: 1
                        font.pixelSize: 11
                        text: "OpenStreetMap contributors"
                        color: "#333333"
                        background: Rectangle { color: "#CCFFFFFF" }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: Qt.openUrlExternally(TileMapSettings.attributionUrl) }
                    }
                }
            }
        }
    }
}
