import QtQuick
import VlmKit

// One glyph of the Material icon font, by code point.
Text {
    id: root

    property int codePoint: 0
    property real size: 24
    // Drawn mirrored when the layout runs right to left.
    property bool mirrorInRightToLeft: false

    textFormat: Text.PlainText
    font.family: VlmIcons.fontFamily
    font.pixelSize: size
    text: VlmIcons.text(codePoint)
    visible: codePoint > 0
    transform: Scale {
        origin.x: root.width / 2
        xScale: root.mirrorInRightToLeft && Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1
    }
}
