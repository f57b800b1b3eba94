import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// A position payload on a map: a line with the "show the last 1000" switch
// and the payload, then the map centred on the position with its pin on
// top of the pins of the topic's earlier positions.
//
// The owner keeps `showLast1000` (it is written here when the user toggles
// it) and calls recenter() when another message of a position is shown; the
// map then pans there at the zoom the user chose.
Item {
    id: root

    // The shown message's payload text.
    property string payload: ""
    // The topic's earlier payload texts, newest first.
    property var earlierPayloads: []
    property bool showLast1000: false

    readonly property alias viewmodel: vm
    readonly property alias map: tiles

    // Moves the map to the payload's position, keeping its zoom.
    function recenter() {
        if (vm.hasPosition) tiles.moveTo(vm.latitude, vm.longitude)
    }

    function toggleShowLast1000() {
        root.showLast1000 = !root.showLast1000
    }

    MessageMapViewmodel {
        id: vm
        payload: root.payload
        earlierPayloads: root.earlierPayloads
        showLast1000: root.showLast1000
        earlierPinColor: CustomTheme.primary
        shownPinColor: CustomTheme.accent
    }

    // The map starts at the first position it is given, at the initial zoom.
    property bool _placed: false
    function _placeOnce() {
        if (_placed || !vm.hasPosition) return
        _placed = true
        tiles.moveTo(vm.latitude, vm.longitude)
    }
    Component.onCompleted: _placeOnce()
    Connections {
        target: vm
        function onChanged() { root._placeOnce() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            CheckBox {
                id: showLastBox
                objectName: "showLast1000Box"
                checked: root.showLast1000
                onToggled: {
                    root.toggleShowLast1000()
                    checked = Qt.binding(() => root.showLast1000)
                }
            }
            Label {
                objectName: "showLast1000Label"
                text: VlmTr.t("messagedetailview.showlast1000.label")
                TapHandler { onTapped: root.toggleShowLast1000() }
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "payloadCaption"
                Layout.maximumWidth: root.width / 2
                Layout.rightMargin: 8
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                text: vm.payloadCaption
            }
        }

        TileMapView {
            id: tiles
            objectName: "tileMap"
            Layout.fillWidth: true
            Layout.fillHeight: true
            markers: vm.markers
            activeFocusOnTab: true

            // Without tiles the pins stay on the empty grid; a tile address
            // that cannot be used is named as the reason, and none is asked
            // of any other server.
            Label {
                objectName: "tilesUnavailableNotice"
                visible: tiles.tilesUnavailable
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.topMargin: 8
                // Clear of the compass on the right, and centred.
                width: Math.min(implicitWidth, parent.width - 2 * (compass.width + 16))
                padding: 6
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: tiles.tileSourceProblem !== "" ? VlmTr.t(tiles.tileSourceProblem)
                                                     : VlmTr.t("messagedetailview.tilesunavailable.label")
                background: Rectangle { color: "#E6FFFFFF"; radius: 4 }
            }

            MapCompass {
                id: compass
                map: tiles
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
            }

            Label {
                id: attribution
                objectName: "mapAttribution"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                leftPadding: 4
                rightPadding: 4
                topPadding: 1
                bottomPadding: 1
                font.pixelSize: 11
                textFormat: Text.PlainText
                text: "OpenStreetMap contributors"
                color: attributionHover.hovered ? CustomTheme.accent : "#333333"
                font.underline: attributionHover.hovered
                background: Rectangle { color: "#CCFFFFFF" }
                HoverHandler { id: attributionHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: Qt.openUrlExternally(TileMapSettings.attributionUrl) }
            }
        }
    }
}
