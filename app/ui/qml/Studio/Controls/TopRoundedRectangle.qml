import QtQuick 2.15

// A rectangle whose top corners only are rounded.
Item {
    property alias color: shape.color
    property alias radius: shape.radius

    clip: true

    Rectangle {
        id: shape
        width: parent.width
        height: parent.height + radius
    }
}
