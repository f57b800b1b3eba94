import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The topic viewer's fleet view: the robot table on the left (at most 55 %
// of the width), the map bar and the map of the chosen map on the right.
// Every choice is a call on the fleet live view; broker texts are plain text.
Item {
    id: root

    // Nothing of it draws over its neighbours, however narrow it gets.
    clip: true

    required property FleetLiveView fleetView
    readonly property alias presenter: presenter
    readonly property alias canvas: canvasLoader.item

    readonly property color hintColor: CustomTheme.secondaryText
    // Each column as wide as its heading with the sort mark and its margins
    // needs, and at least as wide as its cells need: no heading is cut.
    readonly property var baseColumnWidths: [140, 190, 110, 70, 112, 70, 70, 160, 80, 80]
    readonly property var columnWidths: baseColumnWidths.map((w, i) => Math.max(w,
        Math.ceil(headingMetrics.advanceWidth(VlmTr.t("fleetview.column." + presenter.columns[i]) + " ▼")) + 20))
    readonly property int rowHeight: 40

    FontMetrics {
        id: headingMetrics
        font.pixelSize: 14
        font.weight: Font.Medium
    }

    // Whether a column lies wholly inside the table's visible part. A column
    // that the sideways scrolling cuts is not drawn, so that no text shows
    // cut; the table comes to rest at a column's edge.
    function columnShown(column) {
        const left = columnLeft(column)
        return left >= table.contentX - 0.5 && left + columnWidths[column] <= table.contentX + table.width + 0.5
    }
    // The nearest column's edge, or the end, where the last column shows whole.
    function snapToColumn() {
        const most = Math.max(0, table.contentWidth - table.width)
        let best = most
        for (let i = 0; i < columnWidths.length; ++i) {
            const left = columnLeft(i)
            if (left <= most && Math.abs(left - table.contentX) < Math.abs(best - table.contentX)) best = left
        }
        table.contentX = best
    }
    // The whole text of a cut cell of the table, else "".
    function cutText(row, column) {
        const item = rows.itemAtIndex(row)
        return item ? item.cutText(column) : ""
    }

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
        fleetView: root.fleetView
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
                                            Math.max(180, root.width - 1 - mapBar.needed))
            contentWidth: tableContent.width
            contentHeight: height
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            onMovementEnded: root.snapToColumn()
            // Always shown, its handle dark enough to see at a glance: most
            // of the columns lie beyond the edge beside the message detail.
            ScrollBar.horizontal: ScrollBar {
                id: sideways
                objectName: "fleetTableScrollBar"
                policy: ScrollBar.AlwaysOn
                onPressedChanged: if (!pressed) root.snapToColumn()
                contentItem: Rectangle {
                    implicitHeight: 6
                    radius: 3
                    color: sideways.pressed ? Qt.rgba(0, 0, 0, 0.74) : root.hintColor
                }
            }

            Column {
                id: tableContent
                width: root.columnWidths.reduce((a, b) => a + b, 0)
                height: table.height

                // The cell under the pointer, kept here rather than in the
                // rows: a row's delegate may be made anew as it scrolls.
                HoverHandler { id: cellHover }
                readonly property int hoverRow: cellHover.hovered && cellHover.point.position.y >= rows.y
                    ? rows.indexAt(cellHover.point.position.x, cellHover.point.position.y - rows.y + rows.contentY) : -1
                readonly property int hoverColumn: hoverRow >= 0 ? root.columnAt(cellHover.point.position.x) : -1

                // The hovered cell's tooltip; robot names and states come
                // from the broker, so it is plain text.
                VlmPlainToolTip {
                    objectName: "fleetCellTip"
                    // Read again whenever the table changes.
                    readonly property string cellText: tableContent.hoverColumn >= 0 && tableContent.hoverRow < rows.count
                        && presenter.table.revision >= 0
                        ? (presenter.table.tooltip(tableContent.hoverRow, tableContent.hoverColumn)
                           || root.cutText(tableContent.hoverRow, tableContent.hoverColumn)) : ""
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
                            opacity: root.columnShown(index) ? 1 : 0
                            Text {
                                objectName: "fleetHeadingText"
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
                    model: presenter.table
                    // At the table's visible right edge, however far it is
                    // scrolled sideways.
                    ScrollBar.vertical: ScrollBar {
                        objectName: "fleetRowsScrollBar"
                        parent: table
                        x: table.width - width
                        y: rows.y
                        height: rows.height
                    }
                    delegate: Rectangle {
                        id: rowItem
                        required property var row
                        required property var age
                        required property int index
                        objectName: "fleetRow_" + index
                        width: rows.width
                        height: root.rowHeight
                        // The theme's primary colour at 12 %.
                        color: row.selected ? Qt.rgba(CustomTheme.primary.r, CustomTheme.primary.g,
                                                            CustomTheme.primary.b, 0.12) : "transparent"
                        MouseArea {
                            anchors.fill: parent
                            onClicked: presenter.selectRow(rowItem.row.key)
                        }
                        // The whole text of a cell that shows it cut, else "".
                        function cutText(column) {
                            const texts = [robotText, connectionText, modeText, null, chargeText, errorsText, ageText,
                                           orderText, requestsText, versionText]
                            const text = texts[column]
                            return text && text.truncated ? text.text : ""
                        }
                        Row {
                            anchors.fill: parent
                            // robot
                            Item {
                                width: root.columnWidths[0]; height: parent.height
                                opacity: root.columnShown(0) ? 1 : 0
                                VlmPlainText {
                                    id: robotText
                                    objectName: "robotCell"
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 8; width: parent.width - 12
                                    elide: Text.ElideRight
                                    text: rowItem.row.robot
                                    font.weight: 600
                                }
                            }
                            // connection
                            Item {
                                id: connectionCell
                                width: root.columnWidths[1]; height: parent.height
                                opacity: root.columnShown(1) ? 1 : 0
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 8; spacing: 6
                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 10; height: 10; radius: 5
                                        color: rowItem.row.connectionColor
                                        border.width: 1; border.color: root.hintColor
                                    }
                                    VlmPlainText {
                                        id: connectionText
                                        width: Math.min(implicitWidth, connectionCell.width - 8 - 16 - 8)
                                        elide: Text.ElideRight
                                        text: rowItem.row.connectionText
                                    }
                                }
                            }
                            // mode
                            Item {
                                width: root.columnWidths[2]; height: parent.height
                                opacity: root.columnShown(2) ? 1 : 0
                                VlmPlainText {
                                    id: modeText
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    width: Math.min(implicitWidth, parent.width - 16)
                                    elide: Text.ElideRight
                                    text: rowItem.row.hasState ? rowItem.row.mode : "—"
                                    color: rowItem.row.hasState ? "black" : root.hintColor
                                }
                            }
                            // driving
                            Item {
                                width: root.columnWidths[3]; height: parent.height
                                opacity: root.columnShown(3) ? 1 : 0
                                VlmIcon {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    visible: rowItem.row.hasState
                                    size: 18
                                    codePoint: rowItem.row.drivingIcon === "pause" ? 0xE034
                                             : rowItem.row.drivingIcon === "play" ? 0xE037 : 0xE047
                                    color: rowItem.row.drivingActive ? CustomTheme.custom.success : root.hintColor
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    visible: !rowItem.row.hasState
                                    text: "—"; color: root.hintColor
                                }
                            }
                            // charge
                            Item {
                                id: chargeCell
                                width: root.columnWidths[4]; height: parent.height
                                opacity: root.columnShown(4) ? 1 : 0
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.right: parent.right; anchors.rightMargin: 8
                                    VlmIcon {
                                        id: bolt
                                        visible: rowItem.row.charging === true
                                        size: 16; codePoint: 0xE3E7
                                        color: CustomTheme.custom.success
                                    }
                                    Text {
                                        id: chargeText
                                        width: Math.min(implicitWidth, chargeCell.width - 16 - (bolt.visible ? bolt.width : 0))
                                        elide: Text.ElideRight
                                        text: rowItem.row.hasState ? rowItem.row.charge : "—"
                                        color: rowItem.row.hasState ? "black" : root.hintColor
                                    }
                                }
                            }
                            // errors
                            Item {
                                id: errorsCell
                                width: root.columnWidths[5]; height: parent.height
                                opacity: root.columnShown(5) ? 1 : 0
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter; x: 8; spacing: 4
                                    visible: rowItem.row.errorLevel !== ""
                                    VlmIcon {
                                        size: 16
                                        codePoint: rowItem.row.errorSevere ? 0xE000 : 0xE002
                                        color: rowItem.row.errorSevere ? CustomTheme.error : CustomTheme.custom.warning
                                    }
                                    Text {
                                        id: errorsText
                                        width: Math.min(implicitWidth, errorsCell.width - 8 - 16 - 4 - 8)
                                        elide: Text.ElideRight
                                        text: String(rowItem.row.errorCount)
                                        color: rowItem.row.errorSevere ? CustomTheme.errorText : CustomTheme.warningText
                                    }
                                }
                            }
                            // age
                            Item {
                                width: root.columnWidths[6]; height: parent.height
                                opacity: root.columnShown(6) ? 1 : 0
                                Text {
                                    id: ageText
                                    width: Math.min(implicitWidth, parent.width - 16)
                                    elide: Text.ElideRight
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.right: parent.right; anchors.rightMargin: 8
                                    text: rowItem.age.age !== "" ? rowItem.age.age : "—"
                                    color: rowItem.age.age === "" || rowItem.age.ageStale
                                           ? root.hintColor : "black"
                                }
                            }
                            // order
                            Item {
                                width: root.columnWidths[7]; height: parent.height
                                opacity: root.columnShown(7) ? 1 : 0
                                VlmPlainText {
                                    id: orderText
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    width: parent.width - 12; elide: Text.ElideRight
                                    text: rowItem.row.order
                                }
                            }
                            // requests
                            Item {
                                width: root.columnWidths[8]; height: parent.height
                                opacity: root.columnShown(8) ? 1 : 0
                                Text {
                                    id: requestsText
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    width: Math.min(implicitWidth, parent.width - 16)
                                    elide: Text.ElideRight
                                    text: rowItem.row.requests
                                }
                            }
                            // version
                            Item {
                                width: root.columnWidths[9]; height: parent.height
                                opacity: root.columnShown(9) ? 1 : 0
                                VlmPlainText {
                                    id: versionText
                                    anchors.verticalCenter: parent.verticalCenter; x: 8
                                    width: Math.min(implicitWidth, parent.width - 16)
                                    elide: Text.ElideRight
                                    text: rowItem.row.version
                                }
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
                // What the bar needs: its items side by side and its
                // margins, in whole pixels (the table's width is rounded).
                readonly property real needed: Math.ceil(implicitWidth) + 1 + 24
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
                    checked: presenter.mapHasZones && root.fleetView.showZones
                    text: VlmTr.t("fleetview.zones.label")
                    onToggled: root.fleetView.showZones = checked
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t(presenter.mapHasZones ? "fleetview.zones.tooltip" : "fleetview.zones.none.tooltip")
                }
                Item { Layout.preferredWidth: 16 }
                // The robots whose position names this map but lies out of
                // its range: counted here, as they cannot be drawn. The table
                // gives way to it; where even then there is no room, it
                // elides, with the whole text in its tooltip.
                Text {
                    id: offMap
                    objectName: "fleetOffMap"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 40
                    Layout.preferredWidth: implicitWidth
                    visible: presenter.offMapCount > 0
                    text: VlmTr.plural("fleetview.offmap.label", presenter.offMapCount)
                    color: root.hintColor
                    elide: Text.ElideRight
                    ToolTip.visible: offMapHover.hovered && offMap.truncated
                    ToolTip.text: text
                    HoverHandler { id: offMapHover }
                }
                Item { Layout.fillWidth: true; visible: !offMap.visible }
                ToolButton {
                    objectName: "fleetLegendButton"
                    enabled: presenter.hasMap
                    checkable: true
                    checked: root.fleetView.showFleetLegend
                    contentItem: VlmIcon { codePoint: 0xE53B; size: 20; horizontalAlignment: Text.AlignHCenter }
                    onClicked: root.fleetView.showFleetLegend = !root.fleetView.showFleetLegend
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t(root.fleetView.showFleetLegend ? "fleetview.legend.hide.tooltip"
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
                        fleetView: root.fleetView
                        mapId: presenter.map
                        showZones: root.fleetView.showZones
                        showLegend: root.fleetView.showFleetLegend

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
