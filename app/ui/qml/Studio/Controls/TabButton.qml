import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

QQC2.TabButton {
    id: control

    property bool active: false
    readonly property color activeColor: Colors.brightGray
    readonly property color nonActiveColor: Colors.mildGray

    implicitHeight: 37
    font: Fonts.regular
    hoverEnabled: true
    leftPadding: 13
    rightPadding: 13

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.active || control.pressed ? Colors.black : Colors.heavyGray
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        TopRoundedRectangle {
            anchors.fill: parent
            radius: 4
            color: control.active ? control.activeColor : control.nonActiveColor
        }

        // The overlay has the background's shape.
        TopRoundedRectangle {
            anchors.fill: parent
            radius: 4
            color: Colors.dimSteel
            visible: !control.active
            opacity: control.pressed ? 0.15 : control.hovered ? 0.05 : 0
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
