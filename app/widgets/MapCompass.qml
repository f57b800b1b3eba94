import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// The compass of a TileMapView: a small round button whose needle points
// north on the map as it is turned; pressing it turns north up again. Its
// tooltip says the bearing in degrees.
RoundButton {
    id: root

    // The map whose bearing the needle shows.
    required property TileMapView map

    readonly property int shownBearing: Math.round(root.map.bearing) % 360
    readonly property string tip: VlmTr.t("tilemap.compass.tooltip", [root.shownBearing])

    objectName: "mapCompass"
    width: 40
    height: 40
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: root.tip
    ToolTip.visible: hovered && !pressed
    ToolTip.delay: 500
    ToolTip.text: root.tip

    background: Rectangle {
        radius: width / 2
        color: root.pressed ? CustomTheme.shade(200) : root.hovered ? CustomTheme.shade(50) : "white"
        border.color: CustomTheme.shade(500)
        border.width: 1
    }

    contentItem: Item {
        // The needle: north in the accent colour, south in grey, turned as the map is.
        Item {
            objectName: "compassNeedle"
            anchors.centerIn: parent
            width: 12
            height: 28
            rotation: -root.map.bearing
            Canvas {
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const w = width, h = height
                    ctx.fillStyle = CustomTheme.accent
                    ctx.beginPath(); ctx.moveTo(w / 2, 0); ctx.lineTo(w, h / 2); ctx.lineTo(0, h / 2); ctx.closePath(); ctx.fill()
                    ctx.fillStyle = CustomTheme.shade(600)
                    ctx.beginPath(); ctx.moveTo(0, h / 2); ctx.lineTo(w, h / 2); ctx.lineTo(w / 2, h); ctx.closePath(); ctx.fill()
                }
            }
        }
    }

    onClicked: root.map.northUp()
}
