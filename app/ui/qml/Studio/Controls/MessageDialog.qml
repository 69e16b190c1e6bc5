import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Style 1.0

// A modal message box: a title, the items placed into it, and an optional
// footer with "OK" and "Cancel".
ModalPopup {
    id: root

    enum DialogButton {
        NoButtons = 0,
        OkButton = 1,
        CancelButton = 2
    }

    default property alias content: contentColumn.data
    readonly property alias accepted: internal.accepted
    property alias titleText: title.text
    property alias okButton: okButton
    property alias cancelButton: cancelButton
    property int dialogButtons: MessageDialog.NoButtons

    width: 390
    padding: 25
    rightPadding: closeButton.width + 30
    focus: true

    onAboutToShow: internal.accepted = false

    QtObject {
        id: internal
        property bool accepted: false
    }

    background: Rectangle {
        color: Colors.white
        radius: 8

        CloseButton {
            id: closeButton
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 15
            anchors.rightMargin: 15
            onClicked: root.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 10

        Text {
            id: title
            Layout.fillWidth: true
            font: Fonts.header
            color: Colors.black
            wrapMode: Text.Wrap
            visible: text.length > 0
        }

        ColumnLayout {
            id: contentColumn
            Layout.fillWidth: true
            spacing: 10
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            id: footer
            spacing: 20
            visible: root.dialogButtons !== MessageDialog.NoButtons

            RoundedButton {
                id: okButton
                visible: (root.dialogButtons & MessageDialog.OkButton) !== 0
                Layout.minimumWidth: 100
                text: qsTr("OK")
                font: Fonts.title
                bgColor: Colors.primaryBlue
                palette.buttonText: Colors.white
                leftPadding: 20
                rightPadding: 20
                onClicked: {
                    internal.accepted = true
                    root.close()
                }

                Rectangle {
                    anchors.fill: parent
                    radius: okButton.radius
                    color: Colors.dimSteel
                    opacity: 0.05
                }
            }

            ClickableText {
                id: cancelButton
                visible: (root.dialogButtons & MessageDialog.CancelButton) !== 0
                text: qsTr("Cancel")
                font: Fonts.title
                color: Colors.primaryBlue
                onClicked: root.close()
            }
        }
    }
}
