import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

QQC2.CheckBox {
    id: control

    property color backgroundColor: Colors.white
    property color borderColor: Colors.primaryBlue

    font: Fonts.regular
    hoverEnabled: true

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 2
        color: control.checked ? Colors.primaryBlue : control.backgroundColor
        border.width: 1
        border.color: control.borderColor
        opacity: control.enabled ? 1 : 0.3

        Image {
            anchors.centerIn: parent
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: Images.check
            scale: control.checked ? 1 : 0

            Behavior on scale {
                NumberAnimation { duration: 100 }
            }
        }

        HoverOverlay {
            anchors.fill: parent
            radius: parent.radius
            hovered: control.hovered
            pressed: control.pressed
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: Colors.black
        elide: Text.ElideNone
        verticalAlignment: Text.AlignVCenter
    }
}
