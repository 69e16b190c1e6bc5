import QtQuick 2.15 as QQ
import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

QQ.ListView {
    id: view

    clip: true
    boundsBehavior: Flickable.StopAtBounds

    // Presses land here, so dragging the list does not flick it; the wheel
    // and the scroll bar still scroll.
    MouseArea {
        z: -1
        width: Math.max(view.width, view.contentWidth)
        height: Math.max(view.height, view.contentHeight)
        preventStealing: true
    }

    Loader {
        parent: view
        anchors.fill: parent
        active: Qt.platform.os === "windows"
        sourceComponent: WheelController { target: view }
    }

    QQC2.ScrollBar.vertical: QQC2.ScrollBar {
        width: 12
        padding: 5
        leftPadding: 4
        policy: view.contentHeight > view.height ? QQC2.ScrollBar.AlwaysOn : QQC2.ScrollBar.AlwaysOff

        contentItem: Rectangle {
            implicitWidth: 3
            radius: 50
            color: parent.pressed ? Colors.mediumGray : Colors.gray
        }
    }
}
