import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ombrix

// What the topic viewer shows while no project is open: the recent projects
// and, at the bottom, the maker's banner across the full width.
ScrollView {
    id: root

    // The recent-projects panel, when one is given.
    property Component recentProjects: null

    contentWidth: availableWidth

    ColumnLayout {
        width: root.availableWidth
        height: Math.max(implicitHeight, root.availableHeight)
        spacing: 0

        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }
        Loader {
            Layout.alignment: Qt.AlignHCenter
            sourceComponent: root.recentProjects
        }
        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: banner.implicitHeight + 48
            color: CustomTheme.custom.brandBackground
            VelmoraBanner {
                id: banner
                anchors.centerIn: parent
            }
        }
    }
}
