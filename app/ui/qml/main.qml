import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

import UI 1.0 as UI

// The main window. The processing panel, the plot browser and the popups
// take their places here.
ApplicationWindow {
    id: mainWindow

    title: qsTr("Vexal Studio %1").arg(Qt.application.version)
    width: 1152
    height: 700
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    color: "#EBEBEB"

    Label {
        anchors.centerIn: parent
        text: qsTr("Vexal Studio %1").arg(Qt.application.version)
        font.pixelSize: 24
        color: "#666666"
    }

    Component.onCompleted: UI.ModalWindowsTracker.push(contentItem)
}
