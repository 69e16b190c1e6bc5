import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

QQC2.BusyIndicator {
    id: control

    contentItem: Item {
        implicitWidth: 16
        implicitHeight: 16

        Image {
            id: spinner
            anchors.centerIn: parent
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: Images.spinner

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: control.visible && control.running
            }
        }
    }
}
