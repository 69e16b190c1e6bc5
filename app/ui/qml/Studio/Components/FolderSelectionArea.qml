import QtQuick 2.15

import Core 1.0 as Core

// The empty form of a folder input: the folder dialog on a click; a dropped
// folder (the first dropped path) is taken, a dropped file opens the
// unsupported-format popup. folderSelected() also follows the acceptance of
// the dialog this area opened.
DefaultSelectionArea {
    id: root

    // A folder-choosing dialog: open(), accepted(), rejected() and the
    // chosen folder's URL in `folder`.
    property var folderDialog: null

    signal folderSelected(string path)

    function onClicked() {
        if (!folderDialog)
            return
        internal.dialogOpenedHere = true
        folderDialog.open()
    }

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
