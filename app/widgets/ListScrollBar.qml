import QtQuick
import QtQuick.Controls

// A list's vertical scroll bar with its track always shown. The thumb shows
// only while there is something to scroll: over a short or empty list a
// thumb as long as the track reads as a grey bar, not as a scroll bar.
ScrollBar {
    id: control

    policy: ScrollBar.AlwaysOn

    Binding {
        target: control.contentItem
        property: "visible"
        value: control.size < 1.0
    }
}
