import QtQuick 2.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// "Show result files": opens the folder of the result (of its first file
// when it is a list) with the desktop's file manager.
ClickableText {
    id: root

    property var result

    // The folder to open.
    readonly property string folder: {
        var path = QmlUtils.isArray(result) ? (result.length > 0 ? String(result[0]) : "")
                                            : (result === undefined || result === null ? "" : String(result))
        if (path.length === 0)
            return ""
        return utils.isFile(path) ? utils.absolutePath(path) : path
    }

    text: qsTr("Show result files")
    font: Fonts.title
    color: Colors.primaryBlue
    onClicked: {
        if (folder.length > 0)
            Qt.openUrlExternally(utils.pathToUrl(folder))
    }

    Core.QmlUtils {
        id: utils
    }
}
