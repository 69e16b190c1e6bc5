import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// A chosen file input: the first file by name (a click chooses again), and
// with several files a "+N files" link to the list of them. filesSelected()
// follows a drop of supported files, the acceptance of the dialog this view
// opened and a saved list; a list emptied and saved cancels the input.
DefaultSetView {
    id: root

    property var filePaths: []
    property var fileDialog: null
    property alias multiFileView: multiFilePopup

    signal filesSelected(var filePaths)

    function onDropped(drop) {
        var paths = utils.localPaths(drop.urls)
        if (paths.length === 0)
            return
        if (!fileDialog || !fileDialog.allFilesSupported(paths)) {
            if (unsupportedFormatPopup)
                unsupportedFormatPopup.open()
            return
        }
        filesSelected(paths)
    }

    closable: filePaths.length === 1

    headerComponent: RowLayout {
        spacing: 8

        Image {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            sourceSize: Qt.size(16, 16)
            source: Images.fileIcon
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: nameText.implicitHeight

            Text {
                id: nameText
                objectName: "fileName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width)
                text: internal.firstFileName
                font: Fonts.regular
                color: Colors.black
                elide: Text.ElideMiddle
            }

            Rectangle {
                x: -2
                width: nameText.width + 4
                height: parent.height + 4
                y: -2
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
                onClicked: internal.openDialog()
            }
        }

        ClickableText {
            objectName: "moreFilesLink"
            visible: root.filePaths.length > 1
            text: qsTr("+%1 file%2").arg(root.filePaths.length - 1).arg(root.filePaths.length > 2 ? "s" : "")
            font: Fonts.regular
            color: Colors.primaryBlue
            onClicked: multiFilePopup.open()
        }
    }

    unsupportedFormatPopup: UnsupportedFormatPopup {
        nameFilters: root.fileDialog ? root.fileDialog.nameFilters : []
    }

    MultiFileViewPopup {
        id: multiFilePopup
        filePaths: root.filePaths
        onFilesSelected: {
            if (filePaths.length === 0)
                root.cancelled()
            else
                root.filesSelected(filePaths)
        }
    }

    Connections {
        target: root.fileDialog
        ignoreUnknownSignals: true

        function onUnsupportedTypeGiven() {
            if (!internal.dialogOpenedHere)
                return
            internal.dialogOpenedHere = false
            if (root.unsupportedFormatPopup)
                root.unsupportedFormatPopup.open()
        }

        function onAccepted() {
            if (!internal.dialogOpenedHere)
                return
            internal.dialogOpenedHere = false
            var paths = root.fileDialog.paths
            if (paths.length > 0)
                root.filesSelected(paths)
        }

        function onRejected() {
            internal.dialogOpenedHere = false
        }
    }

    QtObject {
        id: internal

        property bool dialogOpenedHere: false
        readonly property string firstFileName: {
            if (root.filePaths.length === 0)
                return ""
            var sorted = Array.prototype.slice.call(root.filePaths).sort()
            return utils.fileName(sorted[0])
        }

        function openDialog() {
            if (!root.fileDialog)
                return
            dialogOpenedHere = true
            root.fileDialog.open()
        }
    }

    Core.QmlUtils {
        id: utils
    }
}
