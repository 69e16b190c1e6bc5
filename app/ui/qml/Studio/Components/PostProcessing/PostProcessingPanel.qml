import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// Post-processing of a rover log against base logs: the rover, base,
// navigation (and, for drones, MRK) inputs with the antenna heights and the
// base position, the processing settings, and the job. Raw rover and base
// logs are converted to RINEX first.
DefaultPanel {
    id: root

    property int processingMode: Modes.KinematicMode
    readonly property alias postProcessing: job
    readonly property alias rinexPreprocessor: roverPreprocessor

    readonly property string roverCaption: processingMode === Modes.GeotaggingMode ? qsTr("Drone")
                                         : processingMode === Modes.StaticMode ? qsTr("Static receiver") : qsTr("Rover")
    // Raw receiver logs need the conversion service: without it they are
    // not offered.
    readonly property bool rawLogsAccepted: !manager || manager.unavailableReason(0).length === 0

    function runProcessing() {
        job.run()
    }

    settingsCategory: "post-processing"
    processButtonText: qsTr("Process")
    configPopup: configComponent
    readyToRun: job.readyToRun

    onProcessingFinished: {
        sentry.info("PostProcessingPanel", "Post-processing completed", serializer.postProcessingParams(job.params))
    }

    QtObject {
        id: job

        property string roverFilePath: ""
        property string rawRoverFilePath: ""
        property var baseFilePaths: []
        property var navFilePaths: []
        property string mrkFilePath: ""
        readonly property int modifier: root.processingMode === Modes.GeotaggingMode && mrkBox.checked
                                        ? Modifiers.PostProcessingWithMrkFile : Modifiers.None
        property var tracker: null
        readonly property Core.PostProcessingParams params: Core.PostProcessingParams {}

        // A rover conversion will bring its navigation file.
        property bool navFileExpected: false
        property bool roverConversionRunning: false
        property bool baseConversionRunning: false
        readonly property bool conversionRunning: roverConversionRunning || baseConversionRunning

        readonly property bool readyToRun: roverFilePath.length > 0 && navFilePaths.length > 0
                                           && (params.roverPosMode === Core.PostProcessingParams.Single
                                               || baseFilePaths.length > 0)
                                           && !conversionRunning
                                           && (modifier !== Modifiers.PostProcessingWithMrkFile || mrkFilePath.length > 0)

        function run() {
            root.resultTitle = params.roverPosMode === Core.PostProcessingParams.Single
                    ? qsTr("Single-point solution (base observations off)")
                    : params.roverPosMode === Core.PostProcessingParams.Static ? qsTr("Static solution")
                                                                               : qsTr("Kinematic solution")
            params.roverLogFile = roverFilePath
            params.baseLogFiles = baseFilePaths
            params.navFiles = navFilePaths
            params.timestampMrkFile = modifier === Modifiers.PostProcessingWithMrkFile ? mrkFilePath : ""
            // A results folder that can't take the results is refused now,
            // not after the whole run.
            var folderProblem = root.utils.resultFolderProblem(params.outputDirPath)
            if (folderProblem.length > 0) {
                console.error(folderProblem)
                tracker = null
                root.processingTracker = null
                root.refuse(folderProblem)
                return
            }
            tracker = root.manager ? root.manager.runPostProcessing(params) : null
            root.processingTracker = tracker
        }

        // A rover chosen by the user (not one a conversion brought).
        function chooseRover(path) {
            rawRoverFilePath = ""
            roverFilePath = path
        }

        function removeRover() {
            roverFilePath = ""
            rawRoverFilePath = ""
            navFileExpected = false
            roverConversionRunning = false
        }

        function chooseBase(paths) {
            baseFilePaths = paths
        }

        function removeBase() {
            baseFilePaths = []
            baseConversionRunning = false
        }
    }

    Core.RinexPreprocessor {
        id: roverPreprocessor
        file: roverView.item && roverView.item.conversion.isGivenFileRaw() ? "" : job.roverFilePath
        // A file without observations is refused at once, with the reason.
        onFinished: {
            if (problem.length > 0 && file === job.roverFilePath) {
                var reason = problem
                job.removeRover()
                internal.refuse(reason)
            }
        }
    }

    // An input file refused at its selection, and why.
    UnsupportedFormatPopup {
        id: refusedFilePopup
        objectName: "refusedFilePopup"
        titleText: qsTr("This file can't be used")
    }

    Core.SentryProvider {
        id: sentry
    }

    Core.SettingsSerializer {
        id: serializer
    }

    PanelSettings {
        category: root.settingsCategory
        params: job.params
        mrkCheckBox: mrkBox
    }

    FileDialog {
        id: roverDialog
        folderKey: "post-processing-" + root.processingMode
        visible: false
        title: qsTr("Choose a RINEX file for the rover receiver")
        fileMode: FileDialog.OpenFile
        nameFilters: root.rawLogsAccepted
                     ? [qsTr("All logs") + " (*.ubx " + RINEX_OBS_FILTERS + ")", qsTr("U-blox") + " (*.ubx)",
                        qsTr("RINEX") + " (" + RINEX_OBS_FILTERS + ")", qsTr("All files") + " (*)"]
                     : [qsTr("RINEX") + " (" + RINEX_OBS_FILTERS + ")", qsTr("All files") + " (*)"]
    }

    FileDialog {
        id: baseDialog
        folderKey: "post-processing-" + root.processingMode
        visible: false
        title: qsTr("Choose a RINEX file for the base receiver")
        fileMode: FileDialog.OpenFiles
        nameFilters: root.rawLogsAccepted
                     ? [qsTr("All logs") + " (*.ubx *.rtcm3 " + RINEX_OBS_FILTERS + ")", qsTr("U-blox") + " (*.ubx)",
                        qsTr("RTCM3") + " (*.rtcm3)", qsTr("RINEX") + " (" + RINEX_OBS_FILTERS + ")",
                        qsTr("All files") + " (*)"]
                     : [qsTr("RINEX") + " (" + RINEX_OBS_FILTERS + ")", qsTr("All files") + " (*)"]
    }

    FileDialog {
        id: navDialog
        folderKey: "post-processing-" + root.processingMode
        visible: false
        title: qsTr("Choose a navigation file")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("RINEX") + " (" + RINEX_NAV_FILTERS + ")", qsTr("All files") + " (*)"]
    }

    FileDialog {
        id: mrkDialog
        folderKey: "post-processing-" + root.processingMode
        visible: false
        title: qsTr("Choose an attributes file")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("MRK files") + " (*.MRK)", qsTr("All files") + " (*)"]
    }

    readonly property var navigationPairs: [[qsTr("Mixed GNSS"), ".**P"], [qsTr("GPS"), ".**N"], [qsTr("GLONASS"), ".**G"],
                                           [qsTr("GEO NAV MSG"), ".**H"], [qsTr("Galileo"), ".**L"], [qsTr("BeiDou"), ".**C"],
                                           [qsTr("QSZZ"), ".**Q"], [qsTr("IRNSS"), ".**I"], [qsTr("Mixed GNSS"), ".nav"],
                                           [qsTr("Common RINEX"), ".rnx"]]

    // Above an input once it is set (8 and 18 from its neighbours).
    component InputCaption: Text {
        Layout.topMargin: 4
        Layout.bottomMargin: -6
        font: Fonts.title
        color: Colors.black
    }

    // Rover
    InputCaption {
        objectName: "roverCaption"
        visible: job.roverFilePath.length > 0
        text: root.roverCaption
    }

    Loader {
        id: roverArea
        objectName: "roverArea"
        Layout.fillWidth: true
        active: job.roverFilePath.length === 0
        visible: active
        sourceComponent: root.fileSelectionComponent

        readonly property string fileSelectionText: root.roverCaption
        readonly property var fileSelectionDialog: roverDialog
        readonly property var fileSelectionTypes: root.rawLogsAccepted ? [qsTr("U-BLOX"), qsTr("RINEX")] : [qsTr("RINEX")]
        readonly property var fileSelectionTypeDescriptions: (root.rawLogsAccepted ? [[qsTr("U-blox"), ".ubx"]] : [])
                                                             .concat([[qsTr("Observation"), ".**O"],
                                                                      [qsTr("Observation"), ".obs"],
                                                                      [qsTr("Common RINEX"), ".rnx"]])
        function setFilesSelected(filePaths) {
            job.chooseRover(filePaths[0])
        }
        function dropRefusal(filePaths) {
            return internal.rawLogRefusal(filePaths)
        }
        function refuseDrop(reason) {
            internal.refuse(reason)
        }
    }

    Loader {
        id: roverView
        objectName: "roverView"
        Layout.fillWidth: true
        active: job.roverFilePath.length > 0
        visible: active

        sourceComponent: RoverFileView {
            params: job.params
            preprocessor: roverPreprocessor
            manager: root.manager
            filePaths: [job.roverFilePath]
            fileDialog: roverDialog
            processingMode: root.processingMode
            processingModifier: job.modifier

            onFilesSelected: {
                // The observation file of the rover's conversion keeps the
                // raw log it came from; anything else is a new rover.
                if (job.roverConversionRunning)
                    job.roverFilePath = filePaths[0]
                else
                    job.chooseRover(filePaths[0])
            }
            onFileCancelled: job.removeRover()
            onFileRefused: {
                job.removeRover()
                internal.refuse(reason)
            }
            onNavFileFound: {
                if (job.navFilePaths.length === 0)
                    job.navFilePaths = [navFilePath]
            }
            onBackgroundConversionStarted: {
                job.rawRoverFilePath = rawRoverFile
                job.navFileExpected = true
                job.roverConversionRunning = true
            }
            onBackgroundConversionFinished: {
                job.navFileExpected = false
                job.roverConversionRunning = false
                if (job.roverFilePath.length === 0)
                    job.rawRoverFilePath = ""
            }
        }
    }

    // Base
    InputCaption {
        objectName: "baseCaption"
        visible: internal.baseShown && job.baseFilePaths.length > 0
        text: qsTr("Base")
    }

    Loader {
        id: baseArea
        objectName: "baseArea"
        Layout.fillWidth: true
        active: internal.baseShown && job.baseFilePaths.length === 0
        visible: active

        sourceComponent: FileSelectionArea {
            implicitHeight: 52
            headerText: qsTr("Base")
            fileDialog: baseDialog
            fileTypesList: root.rawLogsAccepted ? [qsTr("U-BLOX"), qsTr("RTCM3"), qsTr("RINEX")] : [qsTr("RINEX")]
            fileTypeDescriptionPairs: (root.rawLogsAccepted ? [[qsTr("U-blox"), ".ubx"], [qsTr("RTCM3"), ".RTCM3"]] : [])
                                      .concat([[qsTr("Observation"), ".**O .obs"], [qsTr("Common RINEX"), ".rnx"]])

            // Several dropped files only when each is a RINEX observation file.
            function onDropped(drop) {
                var paths = root.utils.localPaths(drop.urls)
                var refusal = internal.rawLogRefusal(paths)
                if (refusal.length > 0) {
                    internal.refuse(refusal)
                    return
                }
                if (paths.length === 0 || !BaseFiles.acceptedTogether(paths))
                    return
                if (!fileDialog.allFilesSupported(paths)) {
                    unsupportedFormatPopup.open()
                    return
                }
                filesSelected(paths)
            }

            onFilesSelected: job.chooseBase(filePaths)
        }
    }

    Loader {
        id: baseView
        objectName: "baseView"
        Layout.fillWidth: true
        active: internal.baseShown && job.baseFilePaths.length > 0
        visible: active

        sourceComponent: BaseFileView {
            params: job.params
            manager: root.manager
            filePaths: job.baseFilePaths
            fileDialog: baseDialog
            onFilesSelected: job.chooseBase(filePaths)
            onFileCancelled: job.removeBase()
            onFileRefused: {
                job.removeBase()
                internal.refuse(reason)
            }
            onBackgroundConversionStarted: job.baseConversionRunning = true
            onBackgroundConversionFinished: job.baseConversionRunning = false
        }
    }

    // The base is not used: said where its input would be, since the
    // choice comes from the saved settings.
    Text {
        objectName: "baseOffNote"
        Layout.fillWidth: true
        visible: !internal.baseShown && root.processingMode !== Modes.StaticMode
        text: qsTr("Base observations: off - the job will compute single points")
        font: Fonts.caption
        color: Colors.redDark
        wrapMode: Text.Wrap
    }

    // Navigation
    InputCaption {
        objectName: "navCaption"
        visible: internal.navShown
        text: qsTr("Navigation")
    }

    Loader {
        id: navArea
        objectName: "navArea"
        Layout.fillWidth: true
        active: !internal.navShown
        visible: active
        sourceComponent: root.fileSelectionComponent

        readonly property string fileSelectionText: qsTr("Navigation")
        readonly property var fileSelectionDialog: navDialog
        readonly property var fileSelectionTypes: [qsTr("RINEX")]
        readonly property var fileSelectionTypeDescriptions: root.navigationPairs
        function setFilesSelected(filePaths) {
            job.navFilePaths = filePaths
        }
    }

    NavFileView {
        id: navView
        objectName: "navView"
        Layout.fillWidth: true
        visible: internal.navShown
        filePaths: job.navFilePaths
        fileDialog: navDialog
        fileTypeDescriptionPairs: root.navigationPairs
        onFilesSelected: job.navFilePaths = filePaths
        onFileCancelled: job.navFilePaths = []
    }

    // MRK file of a drone
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: root.fileLabelTopMargin
        visible: root.processingMode === Modes.GeotaggingMode
        spacing: 8

        CheckBox {
            id: mrkBox
            objectName: "mrkBox"
            text: qsTr("Upload MRK from VAV drone")
        }

        QuestionMarkHint {
            toolTip.width: 200
            toolTip.text: qsTr("VAV drones store timestamps of\u00A0photos in a file with MRK extension. ")
                          + qsTr("This file is not required if you use \nNemra Q2/Q+")
        }

        Item {
            Layout.fillWidth: true
        }
    }

    Loader {
        id: mrkArea
        objectName: "mrkArea"
        Layout.fillWidth: true
        active: job.modifier === Modifiers.PostProcessingWithMrkFile && job.mrkFilePath.length === 0
        visible: active

        sourceComponent: FileSelectionArea {
            implicitHeight: 52
            fileDialog: mrkDialog
            fileTypesList: []
            fileTypeDescriptionPairs: [[qsTr("MRK files"), ".MRK"]]
            headerComponent: Caption {
                text: qsTr("MRK from VAV drone")
                font: Fonts.title
                opacity: 0.6
            }
            onFilesSelected: job.mrkFilePath = filePaths[0]
        }
    }

    FileSetView {
        objectName: "mrkView"
        Layout.fillWidth: true
        visible: job.modifier === Modifiers.PostProcessingWithMrkFile && job.mrkFilePath.length > 0
        filePaths: job.mrkFilePath.length > 0 ? [job.mrkFilePath] : []
        fileDialog: mrkDialog
        onFilesSelected: job.mrkFilePath = filePaths[0]
        onCancelled: job.mrkFilePath = ""
    }

    QtObject {
        id: internal

        // Why dropped raw logs (by their extension) cannot be used: there is
        // no conversion service. "" when they can, or are no raw logs.
        function rawLogRefusal(paths) {
            if (root.rawLogsAccepted || paths.length === 0)
                return ""
            var name = root.utils.fileName(paths[0])
            var extension = name.substring(name.lastIndexOf(".") + 1).toLowerCase()
            var kinds = { "ubx": qsTr("a U-blox log"), "rtcm3": qsTr("an RTCM 3 log"), "rtcm2": qsTr("an RTCM 2 log"),
                          "rtcm": qsTr("an RTCM log") }
            if (kinds[extension] === undefined)
                return ""
            return qsTr("The file \u201C%1\u201D is %2: it must be converted to RINEX first, and %3.")
                    .arg(name).arg(kinds[extension]).arg(root.manager.unavailableReason(0))
        }

        function refuse(reason) {
            refusedFilePopup.informativeText = reason + " " + qsTr("Choose a RINEX observation file.")
            refusedFilePopup.open()
        }

        readonly property bool baseShown: job.params.roverPosMode !== Core.PostProcessingParams.Single
        readonly property bool navShown: job.navFilePaths.length > 0 || job.navFileExpected
    }

    Component {
        id: configComponent

        ConfigPopup {
            processingMode: root.processingMode
            preprocessor: roverPreprocessor
            roverFilePath: job.rawRoverFilePath.length > 0 ? job.rawRoverFilePath : job.roverFilePath
            params: job.params
            settingsCategory: root.settingsCategory
        }
    }
}
