import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// A chosen folder input: the folder's own name (a click chooses again).
// folderSelected() follows a dropped folder and the acceptance of the
// dialog this view opened; a dropped file opens the unsupported-format popup.
DefaultSetView {
    id: root

    property string folderPath: ""
    property var folderDialog: null

    signal folderSelected(string path)

    function onDropped(drop) {
        if (drop.urls.length === 0)
            return
        var path = utils.urlToPath(String(drop.urls[0]))
        if (path.length > 0 && utils.isDir(path)) {
            folderSelected(path)
            return
        }
        if (unsupportedFormatPopup)
            unsupportedFormatPopup.open()
    }

    headerComponent: RowLayout {
        spacing: 8

        Image {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            sourceSize: Qt.size(16, 16)
            source: Images.folderIcon
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: nameText.implicitHeight

            Text {
                id: nameText
                objectName: "folderName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width)
                text: utils.dirName(root.folderPath)
                font: Fonts.regular
                color: Colors.black
                elide: Text.ElideMiddle
            }

            Rectangle {
                x: -2
                y: -2
                width: nameText.width + 4
                height: parent.height + 4
                radius: 2
                color: Colors.dimSteel
                opacity: nameArea.pressed ? 0.15 : nameArea.containsMouse ? 0.05 : 0
            }

            MouseArea {
                id: nameArea
                width: nameText.width
                height: parent.height
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (!root.folderDialog)
                        return
                    internal.dialogOpenedHere = true
                    root.folderDialog.open()
                }
            }
        }
    }

    unsupportedFormatPopup: UnsupportedFormatPopup {
        informativeText: qsTr("Try uploading a folder")
    }

    Connections {
        target: root.folderDialog
        ignoreUnknownSignals: true

        function onAccepted() {
            if (!internal.dialogOpenedHere)
                return
            internal.dialogOpenedHere = false
            var path = utils.urlToPath(String(root.folderDialog.folder))
            if (path.length > 0)
                root.folderSelected(path)
        }

        function onRejected() {
            internal.dialogOpenedHere = false
        }
    }

    QtObject {
        id: internal
        property bool dialogOpenedHere: false
    }

    Core.QmlUtils {
        id: utils
    }
}
