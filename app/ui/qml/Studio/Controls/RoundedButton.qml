import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

QQC2.RoundButton {
    id: control

    property alias bgColor: background.color
    property alias bgBorder: background.border

    radius: 4
    hoverEnabled: true

    states: [
        State {
            name: "hovered"
            when: control.hovered && !control.pressed
            PropertyChanges { target: overlay; hovered: true }
        },
        State {
            name: "pressed"
            when: control.pressed
            PropertyChanges { target: overlay; pressed: true }
        }
    ]

    background: Rectangle {
        id: background

        // As high as a plain Button of the style, never narrower than high.
        implicitHeight: 40
        implicitWidth: 40
        radius: control.radius
        color: control.palette.button

        HoverOverlay {
            id: overlay
            anchors.fill: parent
            radius: parent.radius
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
