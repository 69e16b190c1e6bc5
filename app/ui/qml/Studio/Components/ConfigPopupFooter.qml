import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// "Save", "Cancel" and "Reset to default" under a settings popup.
RowLayout {
    id: root

    signal saveClicked()
    signal resetClicked()
    signal cancelClicked()

    spacing: 20

    RoundedButton {
        objectName: "saveButton"
        Layout.minimumWidth: 100
        leftPadding: 20
        rightPadding: 20
        text: qsTr("Save")
        font: Fonts.title
        bgColor: Colors.primaryBlue
        palette.buttonText: Colors.white
        onClicked: root.saveClicked()
    }

    ClickableText {
        objectName: "cancelButton"
        text: qsTr("Cancel")
        font: Fonts.title
        color: Colors.primaryBlue
        onClicked: root.cancelClicked()
    }

    Item {
        Layout.fillWidth: true
    }

    ClickableText {
        objectName: "resetButton"
        text: qsTr("Reset to default")
        font: Fonts.title
        color: Colors.primaryBlue
        onClicked: root.resetClicked()
    }
}
