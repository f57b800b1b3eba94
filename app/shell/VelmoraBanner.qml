import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The maker's banner under the recent projects: logo, title, three cards
// and two links. Opening a link also reports it to the usage analytics.
ColumnLayout {
    id: root

    spacing: 16

    Image {
        Layout.alignment: Qt.AlignHCenter
        source: "qrc:/Ombrix/assets/images/velmora_logo.png"
        Layout.preferredHeight: 48
        Layout.preferredWidth: 160
        fillMode: Image.PreserveAspectFit
        Accessible.role: Accessible.Graphic
        Accessible.name: VlmTr.t("velmorabanner.logo.semantics")
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: VlmTr.t("velmorabanner.title")
        font.pixelSize: 20
        font.weight: Font.Medium
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: VlmTr.t("velmorabanner.subtitle")
        opacity: 0.75
    }

    RowLayout {
        id: cards
        spacing: 16
        Layout.alignment: Qt.AlignHCenter
        readonly property real cardHeight: Math.max(c1.implicitHeight, c2.implicitHeight, c3.implicitHeight)

        component Card: Pane {
            id: card
            property string iconName
            property string key
            Material.elevation: 2
            Material.background: "white"
            Layout.preferredWidth: 220
            Layout.preferredHeight: cards.cardHeight
            padding: 16
            contentItem: ColumnLayout {
                spacing: 8
                Rectangle {
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    radius: 22
                    color: CustomTheme.custom.brandBackground
                    VlmIcon {
                        anchors.centerIn: parent
                        codePoint: VlmIcons.codePoint(card.iconName)
                        color: CustomTheme.custom.brandAccent
                    }
                }
                Label { text: VlmTr.t(card.key + ".title"); font.weight: Font.Medium; wrapMode: Text.Wrap; Layout.fillWidth: true }
                Label { text: VlmTr.t(card.key + ".text"); wrapMode: Text.Wrap; opacity: 0.8; Layout.fillWidth: true }
            }
        }

        Card { id: c1; iconName: "device_hub"; key: "velmorabanner.iot" }
        Card { id: c2; iconName: "memory"; key: "velmorabanner.embedded" }
        Card { id: c3; iconName: "tune"; key: "velmorabanner.configuration" }
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        Button {
            objectName: "makerWebsiteButton"
            flat: true
            text: AppProviders.makerWebsiteText
            Material.foreground: CustomTheme.custom.brandAccent
            onClicked: AppProviders.openBannerLink(AppProviders.makerWebsiteUrl, "Velmora website opened")
        }
        Rectangle { width: 1; height: 24; color: CustomTheme.custom.brandAccent; opacity: 0.4 }
        Button {
            objectName: "makerEmailButton"
            flat: true
            text: AppProviders.makerEmail
            Material.foreground: CustomTheme.custom.brandAccent
            onClicked: AppProviders.openBannerLink("mailto:" + AppProviders.makerEmail, "Velmora email opened")
        }
    }
}
