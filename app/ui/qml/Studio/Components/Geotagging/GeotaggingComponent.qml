import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQml.StateMachine 1.15 as DSM

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// The second step of the drone data page: the positions of the camera events
// written into the photographs, in place or into tagged copies.
DefaultPanel {
    id: root

    readonly property alias geotagging: job
    readonly property alias preprocessor: preprocessor
    property bool ppkSkipped: true

    function runProcessing() {
        job.run()
    }

    processButtonText: qsTr("Tag photos")
    processButtonIcon: ""
    // Photos skipped are named with their reasons; the log holds the rest.
    showLogLocation: true
    readyToRun: job.readyToRun
    stateMachine: geotaggingStateMachine

    onProcessingFinished: sentry.info("GeotaggingComponent", "Geotagging completed")

    QtObject {
        id: job

        property string timestampsFilePath: ""
        property string photoFolderPath: ""
        // The photographs themselves when they may and shall be changed;
        // otherwise tagged copies beside the timestamps file.
        readonly property string resultDirPath: {
            if (photoFolderPath.length === 0)
                return ""
            if (updateSwitch.checked && !preprocessor.isReadOnly)
                return photoFolderPath
            if (timestampsFilePath.length === 0)
                return ""
            return root.utils.absolutePath(timestampsFilePath) + "/tagged_" + root.utils.dirName(photoFolderPath)
        }
        property var tracker: null
        readonly property Core.GeotaggingParams params: Core.GeotaggingParams {}
        readonly property bool readyToRun: timestampsFilePath.length > 0 && photoFolderPath.length > 0
                                           && !preprocessor.mismatch

        function run() {
            params.eventsFilePath = timestampsFilePath
            params.imagesDirPath = photoFolderPath
            params.resultsDirPath = resultDirPath
            tracker = root.manager ? root.manager.runGeotagging(params) : null
            root.processingTracker = tracker
        }
    }

    Core.GeotaggerPreprocessor {
        id: preprocessor
        timestampsFile: job.timestampsFilePath
        photoFolder: job.photoFolderPath
        onMismatchChanged: {
            if (mismatch)
                sentry.warning("GeotaggingPreprocessor", "Events and images number mismatch: %1, %2"
                               .arg(pointCount).arg(photoCount))
        }
    }

    Core.SentryProvider {
        id: sentry
    }

    // The default machine's three states; the result is the results folder.
    DSM.StateMachine {
        id: geotaggingStateMachine

        initialState: initialJobState
        running: false

        onStarted: root.result = undefined

        DSM.State {
            id: initialJobState
            onExited: root.processingStarted()

            DSM.SignalTransition {
                targetState: runningState
                signal: root.trackerRunning
            }
        }

        DSM.State {
            id: runningState

            DSM.SignalTransition {
                targetState: endedState
                signal: root.trackerFinished
            }
        }

        DSM.FinalState {
            id: endedState
            onEntered: {
                root.result = job.params.resultsDirPath
                root.processingFinished(root.result)
            }
        }
    }

    FileDialog {
        id: timestampsDialog
        folderKey: "geotagging"
        visible: false
        title: qsTr("Choose a timestamps file")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Timestamps") + " (*.pos *.nmea)", qsTr("All files") + " (*)"]
    }

    UI.FolderDialog {
        id: photoFolderDialog
        title: qsTr("Choose the folder with the photos")
        onVisibleChanged: {
            if (visible)
                UI.ModalWindowsTracker.push(root)
            else
                UI.ModalWindowsTracker.pop()
        }
    }

    UnsupportedFormatPopup {
        id: timestampsPopup
        informativeText: qsTr("Try uploading events.POS, events.NMEA or\u00A0another POS file with timestamps")
    }

    UnsupportedFormatPopup {
        id: folderPopup
        titleText: qsTr("Only folder is supported")
        informativeText: qsTr("To tag photos, Studio needs a folder instead of a file")
    }

    component InputCaption: Text {
        Layout.topMargin: 4
        Layout.bottomMargin: -6
        font: Fonts.title
        color: Colors.black
    }

    InputCaption {
        visible: job.timestampsFilePath.length > 0
        text: qsTr("Timestamps")
    }

    Loader {
        objectName: "timestampsArea"
        Layout.fillWidth: true
        active: job.timestampsFilePath.length === 0
        visible: active

        sourceComponent: FileSelectionArea {
            implicitHeight: 52
            headerText: qsTr("Timestamps")
            fileDialog: timestampsDialog
            fileTypesList: root.ppkSkipped ? [qsTr("events.POS"), qsTr("events.NMEA")]
                                           : [qsTr("Will be uploaded after processing")]
            unsupportedFormatPopup: timestampsPopup
            onFilesSelected: job.timestampsFilePath = filePaths[0]
        }
    }

    FileSetView {
        objectName: "timestampsView"
        Layout.fillWidth: true
        visible: job.timestampsFilePath.length > 0
        filePaths: job.timestampsFilePath.length > 0 ? [job.timestampsFilePath] : []
        fileDialog: timestampsDialog
        unsupportedFormatPopup: timestampsPopup
        onFilesSelected: job.timestampsFilePath = filePaths[0]
        onCancelled: job.timestampsFilePath = ""
    }

    InputCaption {
        visible: job.photoFolderPath.length > 0
        text: qsTr("Folder with photos")
    }

    FolderSelectionArea {
        objectName: "photoFolderArea"
        Layout.fillWidth: true
        implicitHeight: 52
        visible: job.photoFolderPath.length === 0
        headerText: qsTr("Folder with photos")
        subheadText: job.timestampsFilePath.length === 0 ? qsTr("Must contain a JPEG for every point")
                                                          : qsTr("Must contain %1 JPEG files").arg(preprocessor.pointCount)
        folderDialog: photoFolderDialog
        unsupportedFormatPopup: folderPopup
        onFolderSelected: job.photoFolderPath = path
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: job.photoFolderPath.length > 0
        spacing: 6

        FolderSetView {
            objectName: "photoFolderView"
            Layout.fillWidth: true
            folderPath: job.photoFolderPath
            folderDialog: photoFolderDialog
            alarmMode: preprocessor.mismatch
            unsupportedFormatPopup: folderPopup
            onFolderSelected: job.photoFolderPath = path
            onCancelled: job.photoFolderPath = ""
        }

        Text {
            objectName: "mismatchCaption"
            visible: preprocessor.mismatch
            text: qsTr("Must contain %1 photos").arg(preprocessor.pointCount)
            font: Fonts.caption
            color: Colors.redDark
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        Item {
            implicitWidth: updateSwitch.implicitWidth
            implicitHeight: updateSwitch.implicitHeight

            Switch {
                id: updateSwitch
                objectName: "updateOriginalSwitch"
                enabled: !preprocessor.isReadOnly
                opacity: enabled ? 1 : 0.6
            }

            MouseArea {
                id: switchHover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }

            ToolTip {
                objectName: "readOnlyTip"
                x: parent.width + tipSize + 3
                y: (parent.height - height) / 2
                width: 200
                delay: 400
                tipPosition: ToolTip.Left
                visible: preprocessor.isReadOnly && switchHover.containsMouse
                text: qsTr("Tagged photos can’t be saved to a read-only folder.") + " "
                      + qsTr("They will appear in the same folder as the timestamps file.")
            }
        }

        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                text: qsTr("Update original photos")
                font: Fonts.regular
                color: Colors.black
            }

            Text {
                width: parent.width
                text: qsTr("Save info to original photos’ EXIFs")
                font: Fonts.caption
                color: Colors.mediumGray
                wrapMode: Text.Wrap
            }
        }
    }
}
