import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform
import Qt.labs.settings 1.1

import Core 1.0 as Core
import UI 1.0 as UI

// The platform's file dialog. Name filters with character classes are
// rewritten for it; the chosen files are checked against the filters again
// (the "All ..." entries aside), so a file of another type is refused with
// unsupportedTypeGiven() whatever entry the user picked. With a `folderKey`
// the dialog opens in the folder of the file chosen last under that key
// (one key per page), kept in the settings.
Item {
    id: root

    enum FileMode {
        OpenFile,
        OpenFiles,
        SaveFile
    }

    property alias title: dialog.title
    property alias currentFile: dialog.currentFile
    property alias currentFiles: dialog.currentFiles
    property alias defaultSuffix: dialog.defaultSuffix
    property alias file: dialog.file
    property alias fileMode: dialog.fileMode
    property alias files: dialog.files
    property alias folder: dialog.folder
    property var nameFilters: []
    // The page's name for the folder it remembers; empty: none is kept.
    property string folderKey: ""
    // The local paths of the files chosen last (set before accepted()).
    readonly property alias paths: internal.paths

    signal unsupportedTypeGiven()
    signal accepted()
    signal rejected()

    function open() {
        if (folderKey.length > 0) {
            var last = String(folderSettings.value(folderKey, ""))
            if (last.length > 0 && utils.isDir(last))
                dialog.folder = utils.pathToUrl(last)
        }
        dialog.open()
    }

    function close() {
        dialog.close()
    }

    function allFilesSupported(filePaths) {
        return internal.filter !== null && internal.filter.apply(filePaths).length === filePaths.length
    }

    Component.onCompleted: {
        if (FileDialog.OpenFile !== Platform.FileDialog.OpenFile
                || FileDialog.OpenFiles !== Platform.FileDialog.OpenFiles
                || FileDialog.SaveFile !== Platform.FileDialog.SaveFile)
            throw new TypeError("FileMode doesn't correspond to Platform.FileDialog.FileMode")
    }

    QtObject {
        id: internal

        property var paths: []

        // Made by name: the filter type cannot be declared in QML.
        property var filter: Core.ObjectCreator.createObject("FileNameFilter", [root.nameFilters.filter(function(nameFilter) {
            return !String(nameFilter).toLowerCase().startsWith("all")
        })])
    }

    Core.RinexNameFilterHandler {
        id: nameFilterHandler
    }

    Core.QmlUtils {
        id: utils
    }

    Settings {
        id: folderSettings
        category: "file-dialog-folders"
    }

    Platform.FileDialog {
        id: dialog

        nameFilters: nameFilterHandler.toNative(root.nameFilters)

        onVisibleChanged: {
            if (visible)
                UI.ModalWindowsTracker.push(root)
            else
                UI.ModalWindowsTracker.pop()
        }

        onAccepted: {
            var paths = []
            for (var i = 0; i < files.length; ++i)
                paths.push(utils.urlToPath(String(files[i])))
            if (!root.allFilesSupported(paths)) {
                root.unsupportedTypeGiven()
                return
            }
            internal.paths = paths
            if (root.folderKey.length > 0 && paths.length > 0)
                folderSettings.setValue(root.folderKey, utils.absolutePath(paths[0]))
            root.accepted()
        }

        onRejected: root.rejected()
    }
}
