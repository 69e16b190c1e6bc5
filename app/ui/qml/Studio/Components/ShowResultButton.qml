import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// "Show result files": opens the folder of the result (of its first file
// when it is a list) with the desktop's file manager; where the desktop has
// no program for folders, a message gives the folder's path to copy.
ClickableText {
    id: root

    property var result
    // Opens a folder URL; false when the desktop has no program for it.
    property var openFolder: function(url) { return Qt.openUrlExternally(url) }

    // The folder to open.
    readonly property string folder: {
        var path = QmlUtils.isArray(result) ? (result.length > 0 ? String(result[0]) : "")
                                            : (result === undefined || result === null ? "" : String(result))
        if (path.length === 0)
            return ""
        return utils.isFile(path) ? utils.absolutePath(path) : path
    }
    readonly property alias folderPopup: folderPopup

    text: qsTr("Show result files")
    font: Fonts.title
    color: Colors.primaryBlue
    onClicked: {
        if (folder.length === 0)
            return
        if (!root.openFolder(utils.pathToUrl(folder)))
            folderPopup.open()
    }

    Core.QmlUtils {
        id: utils
    }

    MessageDialog {
        id: folderPopup
        objectName: "resultFolderPopup"
        width: 420
        titleText: qsTr("Result files")
        dialogButtons: MessageDialog.OkButton

        Text {
            Layout.fillWidth: true
            text: qsTr("No program to show folders is set up on this computer. The result files are in this folder:")
            font: Fonts.regular
            color: Colors.black
            wrapMode: Text.Wrap
        }

        TextEdit {
            objectName: "resultFolderPath"
            Layout.fillWidth: true
            text: root.folder
            readOnly: true
            selectByMouse: true
            font: Fonts.regular
            color: Colors.black
            wrapMode: TextEdit.WrapAnywhere
        }
    }
}
