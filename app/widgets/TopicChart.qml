import QtQuick
import QtCharts
import Ombrix

// The numeric values of one topic over time as a line in the topic's colour.
// The time axis carries three ticks (first point, halfway, last point),
// their labels drawn by the chart itself, whole at any width (the kit elides
// its own in a narrow chart; the middle one gives way where the three do
// not fit side by side, the outer ones stay inside the chart); a
// press or a drag picks the point nearest in time, which gets a vertical line,
// a marker and the label "<value> | HH:mm:ss" above it.
Item {
    id: root

    // The points in the caller's order, each {time, value}: time a date or
    // milliseconds since the epoch (TopicChartController.toVariantList).
    property var values: []
    // The colour of the message's topic; its alpha is dropped.
    property color topicColor: "black"

    readonly property alias controller: ctl
    readonly property alias chartView: chart
    readonly property alias series: line

    implicitWidth: 480
    implicitHeight: 300

    TopicChartController {
        id: ctl
        values: root.values
        topicColor: root.topicColor
        onValuesChanged: ctl.applyTo(line, tickAxis, autoAxis, yAxis)
    }

    Component.onCompleted: ctl.applyTo(line, tickAxis, autoAxis, yAxis)

    ChartView {
        id: chart
        objectName: "topicChartView"
        anchors.fill: parent
        antialiasing: true
        animationOptions: ChartView.NoAnimation
        legend.visible: false
        backgroundRoundness: 0
        // Room below the plot for the time labels drawn over it.
        margins { left: 8; right: 32; top: 28; bottom: 8 + root.timeLabelHeight }

        // The time ticks of the points: three, placed by the controller.
        CategoryAxis {
            id: tickAxis
            labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
            labelsFont.pixelSize: 12
            labelsVisible: false
        }
        // Without points the kit chooses the ticks (the controller swaps the
        // axes).
        DateTimeAxis {
            id: autoAxis
            format: ctl.tickFormat
            labelsFont.pixelSize: 12
            visible: false
        }
        ValueAxis {
            id: yAxis
            labelsFont.pixelSize: 12
        }

        LineSeries {
            id: line
            name: "1"
            color: ctl.lineColor
            width: 2
            axisX: tickAxis
            axisY: yAxis
        }
    }

    // The time axis' labels: centred under their ticks, kept inside the chart.
    readonly property real timeLabelHeight: timeLabelMetrics.height + 4
    FontMetrics { id: timeLabelMetrics; font.pixelSize: 12 }
    Item {
        id: timeLabels
        objectName: "topicChartTimeLabels"
        anchors.fill: parent
        visible: ctl.pointCount > 0
        Repeater {
            id: timeLabelRepeater
            model: ctl.axisLabels
            delegate: Text {
                required property var modelData
                required property int index
                readonly property real centre: {
                    chart.plotArea; tickAxis.min; tickAxis.max
                    return chart.mapToPosition(Qt.point(modelData.time, yAxis.min), line).x
                }
                readonly property bool middle: index > 0 && index < timeLabelRepeater.count - 1
                objectName: "topicChartTimeLabel"
                text: modelData.label
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: yAxis.labelsColor
                x: Math.max(0, Math.min(timeLabels.width - width, centre - width / 2))
                y: chart.plotArea.y + chart.plotArea.height + 6
                // The middle label gives way where it would touch the outer ones.
                visible: !middle || chart.plotArea.width >= 2 * width + 24
            }
        }
    }

    function selectAt(x, y) {
        if (ctl.pointCount === 0)
            return
        ctl.selectNearest(chart.mapToValue(Qt.point(x, y), line).x)
    }

    MouseArea {
        id: pointer
        objectName: "topicChartPointer"
        x: chart.plotArea.x
        y: chart.plotArea.y
        width: chart.plotArea.width
        height: chart.plotArea.height
        preventStealing: true
        onPressed: mouse => root.selectAt(x + mouse.x, y + mouse.y)
        onPositionChanged: mouse => root.selectAt(x + mouse.x, y + mouse.y)
    }

    // The marker of a selected point: a vertical line through it, a filled
    // circle in the line's colour and the point's label in black, its top 20
    // above the circle's top.
    component CustomCircleSymbolRenderer: Item {
        id: marker
        // {time, value, label}, as TopicChartController.selection gives it.
        required property var point
        required property ChartView chartView
        required property AbstractSeries series
        required property color color
        // The axes that move the point when their ranges change.
        required property ValueAxis timeAxis
        required property ValueAxis valueAxis
        readonly property real radius: 4
        readonly property point centre: {
            marker.chartView.plotArea; marker.timeAxis.min; marker.timeAxis.max; marker.valueAxis.min; marker.valueAxis.max
            return marker.chartView.mapToPosition(Qt.point(marker.point.time, marker.point.value), marker.series)
        }

        Rectangle {
            x: Math.round(marker.centre.x)
            y: marker.chartView.plotArea.y
            width: 1
            height: marker.chartView.plotArea.height
            color: marker.color
        }
        Rectangle {
            id: circle
            x: marker.centre.x - marker.radius
            y: marker.centre.y - marker.radius
            width: 2 * marker.radius
            height: width
            radius: marker.radius
            color: marker.color
        }
        Text {
            objectName: "topicChartLabel"
            // Kept inside the chart at its right edge.
            x: Math.min(Math.round(circle.x), marker.width - width)
            y: Math.round(circle.y) - 20
            text: marker.point.label
            color: "black"
            font.pixelSize: 12
        }
    }

    Repeater {
        model: ctl.selection
        delegate: CustomCircleSymbolRenderer {
            required property var modelData
            anchors.fill: parent
            point: modelData
            chartView: chart
            series: line
            color: ctl.lineColor
            timeAxis: tickAxis
            valueAxis: yAxis
        }
    }
}
