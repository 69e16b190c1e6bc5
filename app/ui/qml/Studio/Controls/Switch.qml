import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

QQC2.Switch {
    id: control

    padding: 0
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight

    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 17
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 38
        color: control.checked ? Colors.primaryBlue : Colors.gray

        Rectangle {
            x: control.checked ? parent.width - width : 0
            width: 17
            height: 17
            radius: width / 2
            color: Colors.white
            border.width: 1
            border.color: parent.color

            Behavior on x {
                NumberAnimation { duration: 100 }
            }
        }
    }

    contentItem: Item {}
}
