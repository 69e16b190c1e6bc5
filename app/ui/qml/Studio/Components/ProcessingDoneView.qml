import QtQuick 2.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The footer of a job that has just ended well.
Item {
    id: root

    signal doneClicked()

    implicitHeight: button.implicitHeight

    RoundedButton {
        id: button
        objectName: "doneButton"
        width: root.width
        text: qsTr("Done")
        font: Fonts.title
        icon.source: Images.check
        icon.width: 16
        icon.height: 16
        icon.color: Colors.heavyGray
        bgColor: Colors.lightGreen
        palette.buttonText: Colors.heavyGray
        onClicked: root.doneClicked()
    }
}
