import QtQuick 2.15

import qml.Studio.Components 1.0
import qml.Studio.Style 1.0

// The chosen navigation files, or, while the rover log is being converted
// and will bring its own, a note that it comes by itself.
Item {
    id: root

    property var filePaths: []
    property var fileTypeDescriptionPairs: []
    property var fileDialog: null
    readonly property alias setView: setView

    signal fileCancelled()
    signal filesSelected(var filePaths)

    implicitHeight: filePaths.length > 0 ? setView.implicitHeight : placeholder.height

    FileSetView {
        id: setView
        objectName: "navSetView"
        width: root.width
        visible: root.filePaths.length > 0
        filePaths: root.filePaths
        fileDialog: root.fileDialog
        multiFileView.title: qsTr("Uploaded navigation files")
        multiFileView.nameFilters: root.fileDialog ? root.fileDialog.nameFilters : []
        multiFileView.fileTypeDescriptionPairs: root.fileTypeDescriptionPairs
        onCancelled: root.fileCancelled()
        onFilesSelected: root.filesSelected(filePaths)
    }

    Rectangle {
        id: placeholder
        objectName: "navPlaceholder"
        width: root.width
        height: 80
        visible: root.filePaths.length === 0
        radius: 4
        color: Colors.white

        Text {
            anchors.fill: parent
            anchors.margins: 12
            text: qsTr("The file will be uploaded automatically after conversion of the rover logs")
            font: Fonts.regular
            color: Colors.mediumGray
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
