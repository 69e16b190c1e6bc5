import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

// The loading progress of a plot, centred on it.
Column {
    id: root

    property alias value: bar.value
    property real barWidth: 200

    spacing: 10

    QQC2.ProgressBar {
        id: bar

        width: root.barWidth
        height: 10
        from: 0
        to: 1

        background: Rectangle {
            implicitHeight: 10
            radius: 10
            color: Colors.lightGray
        }

        contentItem: Item {
            Rectangle {
                width: bar.visualPosition * bar.width
                height: parent.height
                radius: 10
                color: Colors.lightGreen
            }
        }
    }
}
