import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt.labs.platform 1.1 as Platform

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Controls 1.0
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// An error the program has no words for: offers the logs of every launch as
// a technical report for the support.
MessageDialog {
    id: root

    // The support address; the row naming it is hidden while it is empty.
    property string supportEmail: typeof SUPPORT_EMAIL === "string" ? SUPPORT_EMAIL : ""
    readonly property var logsExporter: Core.ObjectCreator.createObject("LogsExporter")
    // "idle", "exporting", "finished" or "failed"; idle at every opening.
    readonly property alias exportState: internal.exportState

    // Exports into `filePath` (the path the save dialog was accepted with).
    function startExport(filePath) {
        if (internal.exportState === "idle")
            internal.exportState = "exporting"
        root.logsExporter.exportToFile(filePath)
    }

    width: 400
    titleText: qsTr("Something went wrong")

    onAboutToShow: internal.exportState = "idle"
    onClosed: internal.exportState = "idle"

    QtObject {
        id: internal

        property string exportState: "idle"
        property string reportPath: ""
    }

    Connections {
        target: root.logsExporter

        function onFinished(zipPath) {
            if (internal.exportState !== "exporting")
                return
            internal.reportPath = zipPath
            internal.exportState = "finished"
        }

        function onErrorOccurred() {
            if (internal.exportState === "exporting")
                internal.exportState = "failed"
        }
    }

    Core.QmlUtils {
        id: utils
    }

    UI.Clipboard {
        id: clipboard
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("To investigate this issue, generate a technical report and attach it to the ")
              + qsTr("request for the Vexal support.")
        font: Fonts.regular
        color: Colors.black
        lineHeightMode: Text.FixedHeight
        lineHeight: 22
        wrapMode: Text.Wrap
    }

    RowLayout {
        visible: root.supportEmail.length > 0
        spacing: 6

        Text {
            id: sendText
            text: qsTr("Send your request to %1").arg(root.supportEmail)
            font: Fonts.regular
            color: Colors.black
        }

        CopyButton {
            objectName: "copyEmailButton"
            Layout.preferredWidth: sendText.height
            Layout.preferredHeight: sendText.height
            sourceSize: Qt.size(sendText.height, sendText.height)
            onClicked: {
                clipboard.text = root.supportEmail
                copiedTip.open()
            }

            ToolTip {
                id: copiedTip
                objectName: "emailCopiedTip"
                x: (parent.width - width) / 2
                y: parent.height + 8
                text: qsTr("Email copied")
                timeout: 1500
            }
        }
    }

    RoundedButton {
        id: exportButton

        objectName: "exportButton"
        leftPadding: 20
        rightPadding: 20
        font: Fonts.title
        enabled: internal.exportState !== "exporting"
        bgColor: internal.exportState === "exporting" ? Colors.blueMedium : Colors.primaryBlue
        text: {
            switch (internal.exportState) {
            case "exporting": return qsTr("Generating technical report")
            case "finished": return qsTr("Show technical report")
            }
            return qsTr("Generate technical report")
        }

        contentItem: RowLayout {
            spacing: 8

            SpinningIndicator {
                visible: internal.exportState === "exporting"
                running: visible
            }

            Image {
                visible: internal.exportState === "finished"
                sourceSize: Qt.size(16, 16)
                source: Images.check
            }

            Text {
                text: exportButton.text
                font: exportButton.font
                color: Colors.white
            }
        }

        onClicked: {
            if (internal.exportState === "finished") {
                Qt.openUrlExternally(utils.pathToUrl(utils.parentPath(internal.reportPath)))
                return
            }
            var desktop = utils.urlToPath(String(Platform.StandardPaths.writableLocation(
                                                     Platform.StandardPaths.DesktopLocation)))
            saveDialog.currentFile = utils.pathToUrl(desktop + "/" + root.logsExporter.exportFileName())
            saveDialog.open()
        }
    }

    FileDialog {
        id: saveDialog

        title: qsTr("Export logs to a ZIP")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("Zip files (*.zip)")]
        defaultSuffix: "zip"
        onAccepted: root.startExport(utils.urlToPath(String(saveDialog.file)))
    }
}
