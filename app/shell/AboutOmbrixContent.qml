import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the about dialog: icon, name, version and legal text, the
// marketing text, the two links and the licences of the libraries inside.
ColumnLayout {
    id: root

    property string version: ""
    property bool licencesShown: false

    spacing: 12
    implicitWidth: 520

    component Link: Text {
        id: link
        property var action
        property bool hovered: false
        font.pixelSize: 14
        font.weight: Font.Medium
        font.underline: hovered
        color: "#212121"
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onEntered: link.hovered = true
            onExited: link.hovered = false
            onClicked: link.action()
        }
    }

    RowLayout {
        spacing: 20
        Image {
            source: "qrc:/Ombrix/assets/icons/ombrix128.png"
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            fillMode: Image.PreserveAspectFit
        }
        ColumnLayout {
            spacing: 4
            Label { text: "Ombrix"; font.pixelSize: 22; font.weight: Font.Medium }
            Label { objectName: "aboutVersion"; text: root.version; opacity: 0.8 }
            Label { text: VlmTr.t("copyright_text"); opacity: 0.7; font.pixelSize: 12 }
        }
    }
    Label {
        text: VlmTr.t("aboutdialog.marketing_text")
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 8
        VlmIcon { codePoint: VlmIcons.codePoint("public"); size: 20 }
        Link { objectName: "websiteLink"; text: AppProviders.websiteText; action: function() { AppProviders.openWebsite() } }
        Item { width: 16 }
        VlmIcon { codePoint: VlmIcons.codePoint("mail"); size: 20 }
        Link { objectName: "emailLink"; text: AppProviders.makerEmail; action: function() { AppProviders.writeEmail() } }
    }
    Button {
        flat: true
        text: qsTr("Licences")
        onClicked: root.licencesShown = !root.licencesShown
    }
    Label {
        visible: root.licencesShown
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 12
        text: "Qt 6 (LGPL-3.0), QCoro (MIT), nlohmann/json (MIT), simdjson (Apache-2.0), yaml-cpp (MIT), " +
              "zlib (Zlib), libuuid (BSD-3-Clause), QtKeychain (BSD-3-Clause), " +
              "Material Icons (Apache-2.0), DejaVu fonts (Bitstream Vera licence)."
    }
}
