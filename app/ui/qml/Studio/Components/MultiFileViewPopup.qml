import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// The files of a multi-file input, to clear or replace before "Save".
// Saving closes the popup first and then emits filesSelected() with the
// list; an empty list makes the owner remove the input (and this popup).
ModalPopup {
    id: root

    property string title: ""
    property alias nameFilters: dialog.nameFilters
    property var filePaths: []
    property var fileTypeDescriptionPairs: []
    // The list as it stands in the popup, sorted by path.
    readonly property alias workingFilePaths: internal.workingFilePaths

    signal filesSelected(var filePaths)

    function save() {
        var paths = internal.workingFilePaths.slice()
        close()
        filesSelected(paths)
    }

    width: 485
    height: 280
    padding: 20

    onAboutToShow: internal.workingFilePaths = Array.prototype.slice.call(filePaths).sort()

    background: Rectangle {
        color: Colors.white
        radius: 8

        CloseButton {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 15
            anchors.rightMargin: 15
            onClicked: root.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 14

        Text {
            Layout.fillWidth: true
            Layout.rightMargin: 24
            text: root.title
            font: Fonts.header
            color: Colors.black
            elide: Text.ElideRight
            visible: text.length > 0
        }

        FileSelectionArea {
            id: emptyArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: internal.workingFilePaths.length === 0
            behaveAsButton: false
            fileTypesList: [qsTr("RINEX")]
            fileTypeDescriptionPairs: root.fileTypeDescriptionPairs
            fileDialog: dialog
            headerComponent: Row {
                spacing: 4

                Text {
                    text: qsTr("Drag & drop file(s) or")
                    font: Fonts.title
                    color: Colors.black
                }

                ClickableText {
                    text: qsTr("browse")
                    font.family: Fonts.title.family
                    font.weight: Fonts.title.weight
                    font.pixelSize: Fonts.title.pixelSize
                    font.underline: true
                    color: Colors.primaryBlue
                    onClicked: emptyArea.onClicked()
                }
            }
            onFilesSelected: internal.workingFilePaths = filePaths.slice().sort()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: internal.workingFilePaths.length > 0

            ListView {
                id: list
                anchors.fill: parent
                spacing: 5
                model: internal.workingFilePaths

                delegate: Row {
                    spacing: 8

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        sourceSize: Qt.size(16, 16)
                        source: Images.fileIcon
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: list.width - 40
                        text: utils.fileName(modelData)
                        font: Fonts.regular
                        color: Colors.black
                        elide: Text.ElideMiddle
                    }
                }
            }

            DropArea {
                anchors.fill: parent
                radius: 4
                showBorderWhenInactive: false
                onDropped: {
                    var paths = utils.localPaths(drop.urls)
                    if (paths.length === 0)
                        return
                    if (dialog.allFilesSupported(paths))
                        internal.workingFilePaths = paths.sort()
                    else
                        unsupportedPopup.open()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 20

            ClickableText {
                objectName: "clearAllLink"
                text: qsTr("Clear all")
                font: Fonts.title
                color: Colors.primaryBlue
                enabled: internal.workingFilePaths.length > 0
                onClicked: internal.workingFilePaths = []
            }

            Item {
                Layout.fillWidth: true
            }

            RoundedButton {
                id: saveButton
                objectName: "saveButton"
                Layout.minimumWidth: 120
                text: qsTr("Save")
                font: Fonts.title
                bgColor: Colors.primaryBlue
                palette.buttonText: Colors.white
                onClicked: root.save()
            }
        }
    }

    QtObject {
        id: internal
        property var workingFilePaths: []
    }

    FileDialog {
        id: dialog
        title: root.title
        fileMode: FileDialog.OpenFiles
    }

    UnsupportedFormatPopup {
        id: unsupportedPopup
        nameFilters: root.nameFilters
    }

    Core.QmlUtils {
        id: utils
    }
}
