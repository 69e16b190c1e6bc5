import QtQuick 2.15

import qml.Studio.Style 1.0

// The close cross of a plot tab with a round hover overlay around it.
Item {
    id: root

    property int overlayWidth: icon.width * 3
    readonly property alias containsMouse: mouseArea.containsMouse
    property alias image: icon

    signal clicked()

    implicitWidth: icon.width
    implicitHeight: icon.height

    Image {
        id: icon
        anchors.centerIn: parent
        width: 12
        height: 12
        sourceSize: Qt.size(width, height)
        source: Images.plotTabCloseIcon
    }

    Rectangle {
        id: overlay
        anchors.centerIn: icon
        width: root.overlayWidth
        height: width
        radius: width / 2
        color: Colors.dimSteel
        opacity: mouseArea.pressed ? 0.15 : mouseArea.containsMouse ? 0.05 : 0

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.clicked()
        }
    }
}
