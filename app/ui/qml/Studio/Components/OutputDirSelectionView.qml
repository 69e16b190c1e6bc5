import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// Where a job writes its results: beside the input file, or in a chosen
// folder; kept as "customOutputDirSelected" and "outputDirPath" in the
// settings of the popup that holds the view.
ColumnLayout {
    id: root

    property var settings: null
    property string inputFilePath: ""
    property alias customOutputDirSet: selectedFolderButton.checked

    function resetToDefault() {
        inputFolderButton.checked = true
    }

    function saveToSettings() {
        settings.setValue("customOutputDirSelected", customOutputDirSet)
        settings.setValue("outputDirPath", folderField.text)
        internal.pickedFolder = ""
    }

    spacing: 10

    Component.onCompleted: {
        internal.storedFolder = String(settings.value("outputDirPath", ""))
        if (SettingsUtils.getBoolFromSettings(settings, "customOutputDirSelected", false))
            selectedFolderButton.checked = true
        else
            inputFolderButton.checked = true
    }

    QtObject {
        id: internal

        property string pickedFolder: ""
        property string storedFolder: ""
        readonly property string inputFolder: root.inputFilePath.length > 0 ? utils.absolutePath(root.inputFilePath) : ""
        readonly property string shownFolder: {
            if (!root.customOutputDirSet)
                return inputFolder
            if (pickedFolder.length > 0)
                return pickedFolder
            return storedFolder.length > 0 ? storedFolder : inputFolder
        }
    }

    RadioButton {
        id: inputFolderButton
        objectName: "inputFolderButton"
        text: qsTr("Input file folder")
    }

    RadioButton {
        id: selectedFolderButton
        objectName: "selectedFolderButton"
        text: qsTr("Selected folder")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        enabled: selectedFolderButton.checked

        TextField {
            id: folderField
            objectName: "folderField"
            Layout.fillWidth: true
            text: internal.shownFolder
            color: enabled ? Colors.black : Colors.mediumGray
            onTextEdited: internal.pickedFolder = text
        }

        ClickableText {
            objectName: "browseLink"
            text: qsTr("Browse")
            color: Colors.primaryBlue
            onClicked: folderDialog.open()
        }
    }

    UI.FolderDialog {
        id: folderDialog
        objectName: "resultsFolderDialog"
        title: qsTr("Choose the results folder")
        acceptLabel: qsTr("Select")
        folder: utils.pathToUrl(folderField.text)

        onVisibleChanged: {
            if (visible)
                UI.ModalWindowsTracker.push(root)
            else
                UI.ModalWindowsTracker.pop()
        }
        onAccepted: internal.pickedFolder = utils.urlToPath(String(folder))
    }

    Core.QmlUtils {
        id: utils
    }
}
