import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

QQC2.RadioButton {
    id: control

    font: Fonts.regular
    spacing: 10

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: control.checked ? Colors.primaryBlue : Colors.mediumGray
        opacity: control.enabled ? 1 : 0.3

        Rectangle {
            anchors.centerIn: parent
            width: control.checked ? 10 : 0
            height: width
            radius: width / 2
            color: Colors.primaryBlue

            Behavior on width {
                NumberAnimation { duration: 50 }
            }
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
