import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The topic viewer's fleet view: the robot table on the left (at most 55 %
// of the width), the map bar and the map of the chosen map on the right.
// Every choice is a call on the view model; broker texts are plain text.
Item {
    id: root

    // Nothing of it draws over its neighbours, however narrow it gets.
    clip: true

    required property MessageViewerViewmodel viewModel
    readonly property alias presenter: presenter
    readonly property alias canvas: canvasLoader.item

    readonly property color hintColor: Qt.rgba(0, 0, 0, 0.54)
    readonly property var columnWidths: [140, 190, 110, 70, 80, 70, 70, 160, 80, 70]
    readonly property int rowHeight: 40

    // The table's column at `x` (pixels from the table's left edge), -1
    // beyond the last; and the left edge of a column.
    function columnAt(x) {
        let left = 0
        for (let i = 0; i < columnWidths.length; ++i) {
            left += columnWidths[i]
            if (x < left) return x < 0 ? -1 : i
        }
        return -1
    }
    function columnLeft(column) {
        let left = 0
        for (let i = 0; i < column; ++i) left += columnWidths[i]
        return left
    }

    FleetViewerPresenter {
        id: presenter
        viewModel: root.viewModel
    }

    Text {
        objectName: "fleetEmpty"
        anchors.centerIn: parent
        visible: presenter.isEmpty
        text: VlmTr.t("fleetview.empty")
        color: root.hintColor
        font.pixelSize: 16
        font.weight: Font.Medium
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: !presenter.isEmpty

        // The robot table.
        Flickable {
            id: table
            objectName: "fleetTable"
            Layout.fillHeight: true
            // At most 55 % of the width; it scrolls sideways, so it gives
            // way (down to 180 pixels) where the map's bar needs the room,
            // as beside the message detail.
            Layout.preferredWidth: Math.min(tableContent.width, root.width * 0.55,
                                            Math.max(180, root.width - 1 - mapBar.implicitWidth - 24))
            contentWidth: tableContent.width
            contentHeight: height
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOn }

            Column {
                id: tableContent
                width: root.columnWidths.reduce((a, b) => a + b, 0)
                height: table.height

                // The cell under the pointer, kept here rather than in the
                // rows: they are made anew at every refresh.
                HoverHandler { id: cellHover }
                readonly property int hoverRow: cellHover.hovered && cellHover.point.position.y >= rows.y
                    ? rows.indexAt(cellHover.point.position.x, cellHover.point.position.y - rows.y + rows.contentY) : -1
                readonly property int hoverColumn: hoverRow >= 0 ? root.columnAt(cellHover.point.position.x) : -1

                // The hovered cell's tooltip; robot names and states come
                // from the broker, so it is plain text.
                VlmPlainToolTip {
                    objectName: "fleetCellTip"
                    readonly property string cellText: tableContent.hoverColumn >= 0 && tableContent.hoverRow < rows.count
                        ? rows.model[tableContent.hoverRow].tooltips[tableContent.hoverColumn] : ""
                    parent: rows
                    // Below the cell, and at least the tooltip's margin in
                    // from the table's visible left edge (a tooltip closer to
                    // the window's edge than its margin flips to the right).
                    x: Math.max(root.columnLeft(tableContent.hoverColumn) + 8, table.contentX + 12)
                    y: (tableContent.hoverRow + 1) * root.rowHeight - rows.contentY + 2
                    // Opened and closed rather than bound, so that Escape
                    // closing it leaves it working for the next cell.
                    onCellTextChanged: {
                        if (cellText === "") {
                            close()
                        } else {
                            text = cellText
                            open()
                        }
                    }
                }

                Row {
                    height: 36
                    Repeater {
                        model: presenter.columns
                        delegate: Item {
                            required property int index
                            required property string modelData
                            width: root.columnWidths[index]
                            height: 36
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.left: parent.left
                                anchors.leftMargin: 8
                                text: VlmTr.t("fleetview.column." + modelData)
                                      + (presenter.sortColumn === index ? (presenter.sortAscending ? " ▲" : " ▼") : "")
                                color: root.hintColor
                                font.pixelSize: 14
                                font.weight: Font.Medium
                            }
                            MouseArea {
                                objectName: "fleetHeading_" + modelData
                                anchors.fill: parent
                                onClicked: presenter.sortBy(index)
                            }
                        }
                    }
                }
                Rectangle { width: tableContent.width; height: 1; color: Qt.rgba(0, 0, 0, 0.12) }

                ListView {
                    id: rows
                    objectName: "fleetRows"
                    width: tableContent.width
                    height: tableContent.height - 37 - 12
                    clip: true
                    model: presenter.rows
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Rectangle {
                        id: rowItem
                        required property var modelData
                        required property int index
                        objectName: "fleetRow_" + index
                        width: rows.width
                        height: root.rowHeight
                        // The theme's primary colour at 12 %.
                        color: modelData.selected ? Qt.rgba(CustomTheme.primary.r, CustomTheme.primary.g,
                                                            CustomTheme.primary.b, 0.12) : "transparent"
                        MouseArea {
                            anchors.fill: parent
                            onClicked: presenter.selectRow(rowItem.modelData.key)
                        }
                        Row {
                            anchors.fill: parent
                            // robot
                            Item {
                                width: root.columnWidths[0]; height: parent.height
                                VlmPlainText {
                                    objectName: "robotCell"
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 8; width: parent.width - 12
                                    elide: Text.ElideRight
                                    text: rowItem.modelData.robot
                                    font.weight: 600
                                }
                            }
                            // connection
                            Item {
                                width: root.columnWidths[1]; height: parent.height
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 8; spacing: 6
                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 10; height: 10; radius: 5
                                        color: rowItem.modelData.connectionColor
                                        border.width: 1; border.color: root.hintColor
                                    }
                                    VlmPlainText { text: rowItem.modelData.connectionText }
                                }
                            }
                            // mode
                            Item {
                                width: root.columnWidths[2]; height: parent.height
                                VlmPlainText {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    text: rowItem.modelData.hasState ? rowItem.modelData.mode : "—"
                                    color: rowItem.modelData.hasState ? "black" : root.hintColor
                                }
                            }
                            // driving
                            Item {
                                width: root.columnWidths[3]; height: parent.height
                                VlmIcon {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    visible: rowItem.modelData.hasState
                                    size: 18
                                    codePoint: rowItem.modelData.drivingIcon === "pause" ? 0xE034
                                             : rowItem.modelData.drivingIcon === "play" ? 0xE037 : 0xE047
                                    color: rowItem.modelData.drivingActive ? CustomTheme.custom.success : root.hintColor
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    visible: !rowItem.modelData.hasState
                                    text: "—"; color: root.hintColor
                                }
                            }
                            // charge
                            Item {
                                width: root.columnWidths[4]; height: parent.height
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.right: parent.right; anchors.rightMargin: 8
                                    VlmIcon {
                                        visible: rowItem.modelData.charging === true
                                        size: 16; codePoint: 0xE3E7
                                        color: CustomTheme.custom.success
                                    }
                                    Text {
                                        text: rowItem.modelData.hasState ? rowItem.modelData.charge : "—"
                                        color: rowItem.modelData.hasState ? "black" : root.hintColor
                                    }
                                }
                            }
                            // errors
                            Item {
                                width: root.columnWidths[5]; height: parent.height
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8; spacing: 4
                                    visible: rowItem.modelData.errorLevel !== undefined
                                    VlmIcon {
                                        size: 16
                                        codePoint: rowItem.modelData.errorSevere ? 0xE000 : 0xE002
                                        color: rowItem.modelData.errorSevere ? CustomTheme.error : CustomTheme.custom.warning
                                    }
                                    Text {
                                        text: String(rowItem.modelData.errorCount)
                                        color: rowItem.modelData.errorSevere ? CustomTheme.error : CustomTheme.custom.warning
                                    }
                                }
                            }
                            // age
                            Item {
                                width: root.columnWidths[6]; height: parent.height
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.right: parent.right; anchors.rightMargin: 8
                                    text: rowItem.modelData.age !== undefined ? rowItem.modelData.age : "—"
                                    color: rowItem.modelData.age === undefined || rowItem.modelData.ageStale
                                           ? root.hintColor : "black"
                                }
                            }
                            // order
                            Item {
                                width: root.columnWidths[7]; height: parent.height
                                VlmPlainText {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    width: parent.width - 12; elide: Text.ElideRight
                                    text: rowItem.modelData.order !== undefined ? rowItem.modelData.order : ""
                                }
                            }
                            // requests
                            Item {
                                width: root.columnWidths[8]; height: parent.height
                                Text { anchors.verticalCenter: parent.verticalCenter; x: 8; text: rowItem.modelData.requests }
                            }
                            // version
                            Item {
                                width: root.columnWidths[9]; height: parent.height
                                VlmPlainText { anchors.verticalCenter: parent.verticalCenter; x: 8; text: rowItem.modelData.version }
                            }
                        }
                    }
                }
            }
        }

        Rectangle { Layout.fillHeight: true; Layout.preferredWidth: 1; color: Qt.rgba(0, 0, 0, 0.12) }

        // The map bar and the map.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            RowLayout {
                id: mapBar
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                spacing: 0

                Text { text: VlmTr.t("fleetview.map.label"); font.pixelSize: 14; font.weight: Font.Medium }
                Item { Layout.preferredWidth: 8 }
                ComboBox {
                    id: mapChoice
                    objectName: "fleetMapChoice"
                    model: presenter.maps
                    currentIndex: presenter.maps.indexOf(presenter.map)
                    enabled: presenter.maps.length >= 2
                    // Map ids come from the broker: shown as plain text.
                    delegate: ItemDelegate {
                        required property string modelData
                        width: mapChoice.width
                        contentItem: VlmPlainText { text: modelData }
                    }
                    contentItem: VlmPlainText {
                        leftPadding: 8
                        verticalAlignment: Text.AlignVCenter
                        text: mapChoice.displayText
                    }
                    onActivated: (index) => presenter.map = presenter.maps[index]
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t(enabled ? "fleetview.map.tooltip" : "fleetview.map.single.tooltip")
                    HoverHandler { enabled: !mapChoice.enabled }
                }
                Item { Layout.preferredWidth: 16 }
                CheckBox {
                    id: zones
                    objectName: "fleetZones"
                    enabled: presenter.mapHasZones
                    checked: presenter.mapHasZones && root.viewModel.showZones
                    text: VlmTr.t("fleetview.zones.label")
                    onToggled: root.viewModel.showZones = checked
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t(presenter.mapHasZones ? "fleetview.zones.tooltip" : "fleetview.zones.none.tooltip")
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "fleetLegendButton"
                    enabled: presenter.hasMap
                    checkable: true
                    checked: root.viewModel.showFleetLegend
                    contentItem: VlmIcon { codePoint: 0xE53B; size: 20; horizontalAlignment: Text.AlignHCenter }
                    onClicked: root.viewModel.showFleetLegend = !root.viewModel.showFleetLegend
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t(root.viewModel.showFleetLegend ? "fleetview.legend.hide.tooltip"
                                                                          : "fleetview.legend.show.tooltip")
                }
                ToolButton {
                    objectName: "fleetFitButton"
                    enabled: presenter.hasMap
                    contentItem: VlmIcon { codePoint: 0xE56B; size: 20; horizontalAlignment: Text.AlignHCenter }
                    onClicked: if (canvasLoader.item) canvasLoader.item.fit()
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("fleetview.fit.tooltip")
                }
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Qt.rgba(0, 0, 0, 0.12) }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    objectName: "fleetNoMap"
                    anchors.centerIn: parent
                    visible: !presenter.hasMap
                    text: VlmTr.t("fleetview.nomap")
                    color: root.hintColor
                }
                Loader {
                    id: canvasLoader
                    anchors.fill: parent
                    active: presenter.hasMap
                    sourceComponent: FleetCanvas {
                        id: canvas
                        objectName: "fleetCanvas"
                        viewModel: root.viewModel
                        mapId: presenter.map
                        showZones: root.viewModel.showZones
                        showLegend: root.viewModel.showFleetLegend

                        // Two fingers on a touch screen zoom and move the
                        // plan; a trackpad's pinch reaches the canvas itself.
                        PinchHandler {
                            objectName: "fleetPinch"
                            target: null
                            acceptedDevices: PointerDevice.TouchScreen
                            property point lastCentroid
                            onActiveChanged: {
                                if (!active) return
                                lastCentroid = centroid.position
                                canvas.pinchStarted()
                            }
                            onUpdated: {
                                if (!active) return
                                const at = centroid.position
                                canvas.pinchUpdated(activeScale, Qt.point(at.x - lastCentroid.x, at.y - lastCentroid.y))
                                lastCentroid = at
                            }
                        }
                    }
                }
            }
        }
    }
}
