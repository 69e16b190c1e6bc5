import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

// A square icon button of the plot pages with an optional tool tip.
QQC2.Button {
    id: control

    property alias buttonIcon: iconImage.source
    property size iconSize: Qt.size(30, 30)
    property string tooltipText: ""
    readonly property alias toolTip: toolTip

    implicitWidth: 34
    implicitHeight: 34
    padding: 0
    hoverEnabled: true

    contentItem: Item {
        Image {
            id: iconImage
            anchors.centerIn: parent
            width: parent.width
            height: parent.height
            sourceSize: control.iconSize
            fillMode: Image.Pad
        }
    }

    background: Rectangle {
        radius: 4
        color: control.hovered && !control.pressed ? Colors.brightGray
             : control.pressed || control.checked ? Colors.dimGray : Colors.white
    }

    QQC2.ToolTip {
        id: toolTip
        visible: control.hovered && control.tooltipText.length > 0
        delay: 400
        timeout: 4000
        text: control.tooltipText

        contentItem: Text {
            text: toolTip.text
            font: Fonts.caption
            color: Colors.white
        }

        background: Rectangle {
            radius: 4
            color: Colors.heavyGray
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
