import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// The second step of the stop-and-go page: a processed solution and the
// points table of Vexal Trove give the corrected table.
DefaultPanel {
    id: root

    readonly property alias stopAndGo: job
    property bool ppkSkipped: true

    function runProcessing() {
        job.run()
    }

    settingsCategory: "stop-and-go"
    processButtonText: qsTr("Start")
    processButtonIcon: ""
    readyToRun: job.readyToRun

    onProcessingFinished: sentry.info("StopAndGoComponent", "Stop&Go completed", serializer.stopAndGoParams(job.params))

    QtObject {
        id: job

        property string pointsCsvPath: ""
        property string solutionPath: ""
        property var tracker: null
        readonly property Core.StopAndGoParams params: Core.StopAndGoParams {}
        // The table's check must have ended well: a table the job could not
        // average keeps "Start" disabled.
        readonly property bool readyToRun: solutionPath.length > 0 && pointsCsvPath.length > 0
                                           && csvView.item !== null && csvView.item.usable
                                           && params.qualityFilter !== Core.StopAndGoParams.NoQuality

        function run() {
            params.pointsCsv = pointsCsvPath
            params.solutionFile = solutionPath
            tracker = root.manager ? root.manager.runStopAndGo(params) : null
            root.processingTracker = tracker
        }
    }

    PanelSettings {
        params: job.params
    }

    Core.SentryProvider {
        id: sentry
    }

    Core.SettingsSerializer {
        id: serializer
    }

    FileDialog {
        id: solutionDialog
        folderKey: "stop-and-go"
        visible: false
        title: qsTr("Choose a solution file")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Solution") + " (*.pos *.nmea)", qsTr("All files") + " (*)"]
    }

    FileDialog {
        id: csvDialog
        folderKey: "stop-and-go"
        visible: false
        title: qsTr("Choose a Vexal Trove project file")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Vexal Trove project") + " (*.csv)", qsTr("All files") + " (*)"]
    }

    component InputCaption: Text {
        Layout.topMargin: 4
        Layout.bottomMargin: -6
        font: Fonts.title
        color: Colors.black
    }

    InputCaption {
        visible: job.solutionPath.length > 0
        text: qsTr("Processed solution")
    }

    Loader {
        objectName: "solutionArea"
        Layout.fillWidth: true
        active: job.solutionPath.length === 0
        visible: active
        sourceComponent: root.fileSelectionComponent

        readonly property string fileSelectionText: qsTr("Processed solution")
        readonly property var fileSelectionDialog: solutionDialog
        readonly property var fileSelectionTypes: root.ppkSkipped ? [qsTr("POS"), qsTr("NMEA")]
                                                                  : [qsTr("Will be uploaded after processing")]
        function setFilesSelected(filePaths) {
            job.solutionPath = filePaths[0]
        }
    }

    FileSetView {
        objectName: "solutionView"
        Layout.fillWidth: true
        visible: job.solutionPath.length > 0
        filePaths: job.solutionPath.length > 0 ? [job.solutionPath] : []
        fileDialog: solutionDialog
        onFilesSelected: job.solutionPath = filePaths[0]
        onCancelled: job.solutionPath = ""
    }

    InputCaption {
        visible: job.pointsCsvPath.length > 0
        text: qsTr("Project from Vexal Trove")
    }

    Loader {
        objectName: "csvArea"
        Layout.fillWidth: true
        active: job.pointsCsvPath.length === 0
        visible: active
        sourceComponent: root.fileSelectionComponent

        readonly property string fileSelectionText: qsTr("Project from Vexal Trove")
        readonly property var fileSelectionDialog: csvDialog
        readonly property var fileSelectionTypes: [qsTr("CSV")]
        function setFilesSelected(filePaths) {
            job.pointsCsvPath = filePaths[0]
        }
    }

    Loader {
        id: csvView
        objectName: "csvView"
        Layout.fillWidth: true
        active: job.pointsCsvPath.length > 0
        visible: active

        sourceComponent: PointsCsvView {
            params: job.params
            filePaths: [job.pointsCsvPath]
            fileDialog: csvDialog
            onFilesSelected: job.pointsCsvPath = filePaths[0]
            onCancelled: job.pointsCsvPath = ""
        }
    }
}
