import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// The pop-up fault menu of one edge node of a running Sparkplug B device: its single entry is the
// two-column panel of faults, read from its state when it opens. Choosing a
// fault that can be chosen closes the menu and injects it; closing the menu
// otherwise injects nothing.
Popup {
    id: root

    // Made by the simulator dialogs when the menu opens.
    property SparkplugFaultMenuState menuState: null
    // The fault chosen before the menu closed; empty when none.
    property string chosenFault: ""

    // The fault that was injected (after the menu closed).
    signal injected(string fault)

    padding: 0
    // Kept inside the window, 8 from its edges.
    margins: 8
    topPadding: 8
    bottomPadding: 8
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: "white"
        radius: 4
        border.color: CustomTheme.shade(300)
    }
    contentItem: FaultMenuPanel {
        id: panel
        objectName: "sparkplugFaultPanel"
        columns: root.menuState ? root.menuState.columns : []
        onChosen: (fault) => {
            root.chosenFault = fault
            root.close()
        }
    }
    onOpened: {
        chosenFault = ""
        panel.focusFirst()
    }
    onClosed: {
        const fault = chosenFault
        chosenFault = ""
        if (fault !== "" && root.menuState && root.menuState.choose(fault)) root.injected(fault)
    }
}
