import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// "Convert to RINEX": one receiver log (U-blox, RTCM 3, RTCM 2 or RINEX)
// turned into RINEX files by the conversion service.
DefaultPanel {
    id: root

    readonly property alias converter: job
    readonly property alias rinexPreprocessor: converterPreprocessor
    // Why no conversion can run (no conversion service is installed); ""
    // when one can.
    readonly property string unavailableReason: manager ? manager.unavailableReason(0) : ""

    function runProcessing() {
        job.params.inputFilePath = job.filePath
        job.tracker = root.manager ? root.manager.convertRinex(job.params) : null
        root.processingTracker = job.tracker
    }

    settingsCategory: "Converter"
    processButtonText: qsTr("Convert")
    progressBarText: qsTr("Converting...")
    configPopup: configComponent
    readyToRun: job.readyToRun && unavailableReason.length === 0

    onProcessingFinished: sentry.info("ConverterPanel", "Converting completed", serializer.conversionParams(job.params))

    QtObject {
        id: job

        property string filePath: ""
        property var tracker: null
        readonly property Core.ConversionParams params: Core.ConversionParams {}
        readonly property bool readyToRun: filePath.length > 0

        onFilePathChanged: params.inputFilePath = filePath
    }

    Core.RinexPreprocessor {
        id: converterPreprocessor
        // Only a RINEX file has a header to read.
        file: job.params.fileFormat === Core.ConversionParams.Rinex ? job.filePath : ""
    }

    Core.SentryProvider {
        id: sentry
    }

    Core.SettingsSerializer {
        id: serializer
    }

    FileDialog {
        id: logDialog
        folderKey: "converter"
        visible: false
        title: qsTr("Choose a UBX, RTCM of RINEX file")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("All logs") + " (*.ubx *.rtcm3 " + RINEX_OBS_FILTERS + ")", qsTr("U-blox") + " (*.ubx)",
                      qsTr("RTCM3") + " (*.rtcm3)", qsTr("RINEX") + " (" + RINEX_OBS_FILTERS + ")",
                      qsTr("All files") + " (*)"]
    }

    // The page says why it cannot convert, before anything is chosen.
    Rectangle {
        objectName: "converterUnavailable"
        Layout.fillWidth: true
        visible: root.unavailableReason.length > 0
        implicitHeight: unavailableText.implicitHeight + 28
        radius: 4
        color: Colors.white

        Text {
            id: unavailableText
            x: 14
            y: 14
            width: parent.width - 28
            text: qsTr("Conversion to RINEX is not available: %1. Convert receiver logs with the receiver maker's "
                       + "software, then choose the RINEX files on the processing pages.").arg(root.unavailableReason)
            font: Fonts.regular
            color: Colors.redDark
            wrapMode: Text.Wrap
        }
    }

    Loader {
        objectName: "converterArea"
        Layout.fillWidth: true
        active: job.filePath.length === 0 && root.unavailableReason.length === 0
        visible: active
        sourceComponent: root.fileSelectionComponent

        readonly property string fileSelectionText: qsTr("Choose a file")
        readonly property var fileSelectionDialog: logDialog
        readonly property var fileSelectionTypes: [qsTr("U-BLOX"), qsTr("RTCM3"), qsTr("RINEX")]
        readonly property var fileSelectionTypeDescriptions: [[qsTr("U-blox"), ".ubx"], [qsTr("RTCM3"), ".RTCM3"],
                                                              [qsTr("Observation"), ".**O .obs"], [qsTr("Common RINEX"), ".rnx"]]
        function setFilesSelected(filePaths) {
            job.filePath = filePaths[0]
        }
    }

    Loader {
        id: fileView
        objectName: "converterView"
        Layout.fillWidth: true
        active: job.filePath.length > 0
        visible: active

        sourceComponent: FileView {
            preprocessor: converterPreprocessor
            params: job.params
            filePaths: [job.filePath]
            fileDialog: logDialog
            onFilesSelected: job.filePath = filePaths[0]
            onFileCancelled: job.filePath = ""
        }
    }

    Component {
        id: configComponent

        ConfigPopup {
            filePath: job.filePath
            params: job.params
            preprocessor: converterPreprocessor
        }
    }
}
