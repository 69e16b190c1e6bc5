import QtQuick 2.15

import Core 1.0 as Core
import qml.Studio.Style 1.0

// The empty form of a file input: its accepted types under the header, the
// file dialog on a click. filesSelected() follows a drop of supported files
// and the acceptance of the dialog this area opened; a file of another type
// opens the unsupported-format popup (by default it lists the dialog's
// filters).
DefaultSelectionArea {
    id: root

    property var fileTypesList: []
    property var fileTypeDescriptionPairs: []
    property var fileDialog: null

    signal filesSelected(var filePaths)

    function onClicked() {
        if (!fileDialog)
            return
        internal.dialogOpenedHere = true
        fileDialog.open()
    }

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

    subheadComponent: Row {
        spacing: 6

        Repeater {
            model: root.fileTypesList

            Row {
                spacing: 6

                Text {
                    visible: index > 0
                    text: "•"
                    font: Fonts.caption
                    color: Colors.black
                    opacity: 0.6
                    lineHeight: 22
                    lineHeightMode: Text.FixedHeight
                    verticalAlignment: Text.AlignVCenter
                }

                Text {
                    text: modelData
                    font: Fonts.caption
                    color: Colors.black
                    opacity: 0.6
                    lineHeight: 22
                    lineHeightMode: Text.FixedHeight
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        AcceptedFilesHint {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.fileTypeDescriptionPairs.length > 1
            fileTypeExtensionPairs: root.fileTypeDescriptionPairs
        }
    }

    unsupportedFormatPopup: UnsupportedFormatPopup {
        nameFilters: root.fileDialog ? root.fileDialog.nameFilters : []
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
    }

    Core.QmlUtils {
        id: utils
    }
}
