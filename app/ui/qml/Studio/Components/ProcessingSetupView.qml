import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The footer of a panel waiting for its inputs: the settings button (when the
// panel has a settings popup) and the start button, enabled while the inputs
// are complete. The settings popup lives here; it is loaded anew from the
// stored settings at every opening and when closed without "Save", so it
// always shows what the next job runs with and unsaved edits vanish.
Item {
    id: root

    property bool allSettingsValid: false
    property string buttonText: ""
    property url buttonIcon: ""
    property Component configPopupComponent: null
    readonly property alias configPopupItem: popupLoader.item
    readonly property alias startButton: startButton

    signal processingStarted()

    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        width: root.width
        spacing: 10

        RoundedButton {
            id: settingsButton
            objectName: "settingsButton"
            visible: root.configPopupComponent !== null
            Layout.preferredWidth: implicitHeight
            bgColor: Colors.white
            icon.source: Images.settingsGear
            icon.width: 16
            icon.height: 16
            icon.color: "transparent"
            onClicked: {
                // Every opening shows the stored settings, which are what the
                // next job runs with: another page sharing the settings may
                // have saved since this popup was made.
                internal.reloadDue = true
                internal.reload()
                if (popupLoader.item)
                    popupLoader.item.open()
            }
        }

        RoundedButton {
            id: startButton
            objectName: "startButton"
            Layout.fillWidth: true
            enabled: root.allSettingsValid
            text: root.buttonText
            font: Fonts.title
            icon.source: root.buttonIcon
            icon.width: 11
            icon.height: 13
            icon.color: enabled ? Colors.white : Colors.gray
            bgColor: enabled ? Colors.primaryBlue : Colors.white
            palette.buttonText: enabled ? Colors.white : Colors.gray
            onClicked: root.processingStarted()
        }
    }

    Loader {
        id: popupLoader
        sourceComponent: root.configPopupComponent !== null ? root.configPopupComponent : emptyPopup

        Connections {
            target: popupLoader.item
            ignoreUnknownSignals: true

            function onClosed() {
                if (popupLoader.item.closedBySave) {
                    popupLoader.item.closedBySave = false
                    return
                }
                // Unsaved edits vanish: a fresh popup shows the stored values.
                internal.reloadDue = true
                Qt.callLater(internal.reload)
            }
        }
    }

    QtObject {
        id: internal

        property bool reloadDue: false

        function reload() {
            if (!reloadDue || (popupLoader.item && popupLoader.item.visible))
                return
            reloadDue = false
            popupLoader.active = false
            popupLoader.active = true
        }
    }

    Component {
        id: emptyPopup
        DefaultConfigPopup {}
    }
}
