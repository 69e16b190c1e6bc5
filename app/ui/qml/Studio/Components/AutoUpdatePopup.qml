import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// Offers a newer release of the program with its release notes. "Update
// now" hands over to the maintenance tool and quits once the tool runs; when
// it cannot be started the popup stays and the error reaches the user.
ModalPopup {
    id: root

    property Core.AutoUpdateManager autoUpdateManager: null

    width: 485
    padding: 25

    Connections {
        target: root.autoUpdateManager

        function onUpdatesAvailable() {
            root.open()
        }
    }

    background: Rectangle {
        radius: 8
        color: Colors.brightGray

        CloseButton {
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
            objectName: "header"
            Layout.fillWidth: true
            text: qsTr("Update is available")
            font: Fonts.header
            color: Colors.black
            wrapMode: Text.Wrap
        }

        // The notes, with a line across the popup under them while they
        // are taller than their area.
        Item {
            Layout.fillWidth: true
            implicitHeight: notesArea.height + (separator.visible ? separator.height : 0)

            Scrollable {
                id: notesArea

                width: parent.width
                height: Math.min(notes.implicitHeight, 300)
                contentWidth: width
                contentHeight: notes.implicitHeight
                scrollBarPolicy: QQC2.ScrollBar.AlwaysOn
                opacityMaskEnabled: false
                backgroundColor: Colors.brightGray

                Text {
                    id: notes
                    objectName: "releaseNotes"
                    width: notesArea.width
                    text: root.autoUpdateManager ? root.autoUpdateManager.releaseNotesText : ""
                    textFormat: Text.RichText
                    font: Fonts.regular
                    color: Colors.black
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 22
                    wrapMode: Text.Wrap
                }
            }

            Rectangle {
                id: separator
                x: -root.leftPadding
                y: notesArea.height
                width: root.width
                height: 1
                color: Colors.lightGray
                visible: notes.implicitHeight > notesArea.height
            }
        }

        RoundedButton {
            objectName: "updateNowButton"
            Layout.topMargin: 10
            text: qsTr("Update now")
            font: Fonts.title
            bgColor: Colors.primaryBlue
            palette.buttonText: Colors.white
            leftPadding: 40
            rightPadding: 40
            onClicked: {
                if (root.autoUpdateManager && root.autoUpdateManager.startUpdate())
                    Qt.quit()
            }
        }
    }
}
