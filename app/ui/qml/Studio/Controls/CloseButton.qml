import QtQuick 2.15

import qml.Studio.Style 1.0

// A close icon with a round hover area around it.
Item {
    id: root

    property int overlayWidth: icon.width * 2
    readonly property alias containsMouse: mouseArea.containsMouse
    property alias image: icon

    signal clicked()

    implicitWidth: icon.width
    implicitHeight: icon.height

    Image {
        id: icon
        anchors.centerIn: parent
        width: 16
        height: 16
        sourceSize: Qt.size(width, height)
        source: Images.closeIcon
    }

    HoverOverlay {
        id: overlay
        anchors.centerIn: icon
        width: root.overlayWidth
        height: width
        radius: width / 2
        hovered: mouseArea.containsMouse
        pressed: mouseArea.pressed

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.clicked()
        }
    }
}
