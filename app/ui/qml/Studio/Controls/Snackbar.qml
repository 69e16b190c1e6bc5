import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

// A short message with an optional icon and a close button on its corner.
QQC2.Popup {
    id: root

    property alias text: label.text
    property alias icon: iconImage

    width: 270
    padding: 10

    background: Rectangle {
        color: Colors.white
        radius: 4

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Colors.black
            opacity: 0.6
        }
    }

    contentItem: Item {
        implicitHeight: Math.max(iconImage.visible ? iconImage.height : 0, label.implicitHeight)

        Row {
            width: parent.width
            spacing: 8

            Image {
                id: iconImage
                visible: source.toString() !== ""
            }

            Text {
                id: label
                width: parent.width - (iconImage.visible ? iconImage.width + parent.spacing : 0)
                font: Fonts.caption
                color: Colors.white
                wrapMode: Text.Wrap
            }
        }

        // Diagonally outside the top-right corner of the content.
        CloseButton {
            x: parent.width
            y: -height
            image.source: Images.closeIconDark
            onClicked: root.close()
        }
    }
}
