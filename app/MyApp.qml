import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: root
    title: "Ombrix"
    width: 1280
    height: 800
    visible: false
}
