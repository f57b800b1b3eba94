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
    readonly property string label: VlmTr.t("tilemap.compass.label", [root.shownBearing])
    readonly property string tip: root.label + "\n" + VlmTr.t("tilemap.compass.hint")
    // A press puts the tip away until the pointer leaves and comes back.
    property bool tipDismissed: false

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
    enabled: root.map.interactive
    Accessible.name: root.label
    Accessible.description: VlmTr.t("tilemap.compass.hint")
    onPressedChanged: if (pressed) tipDismissed = true
    onHoveredChanged: if (!hovered) tipDismissed = false
    ToolTip.visible: hovered && !tipDismissed
    ToolTip.delay: 500
    ToolTip.text: root.tip

    background: Rectangle {
        radius: width / 2
        color: root.pressed ? CustomTheme.shade(200) : root.hovered ? CustomTheme.shade(50) : "white"
        border.color: CustomTheme.shade(500)
        border.width: 1
    }

    contentItem: Item {
        // The needle: north in the accent colour, south in grey, turned as
        // the map is (drawn turned, so that its edges stay smooth).
        Canvas {
            id: needle
            objectName: "compassNeedle"
            anchors.centerIn: parent
            width: 30
            height: 30
            readonly property real angle: -root.map.bearing
            onAngleChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.translate(width / 2, height / 2)
                ctx.rotate(needle.angle * Math.PI / 180)
                const w = 6, h = 14
                ctx.fillStyle = CustomTheme.accent
                ctx.beginPath(); ctx.moveTo(0, -h); ctx.lineTo(w, 0); ctx.lineTo(-w, 0); ctx.closePath(); ctx.fill()
                ctx.fillStyle = CustomTheme.shade(600)
                ctx.beginPath(); ctx.moveTo(-w, 0); ctx.lineTo(w, 0); ctx.lineTo(0, h); ctx.closePath(); ctx.fill()
            }
        }
    }

    onClicked: root.map.northUp()
}
