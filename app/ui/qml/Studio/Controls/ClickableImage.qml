import QtQuick 2.15

// An image that reacts to clicks.
Item {
    id: root

    property alias source: image.source
    property alias sourceSize: image.sourceSize
    property alias containsPress: mouseArea.containsPress

    signal clicked()

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.fill: parent
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
