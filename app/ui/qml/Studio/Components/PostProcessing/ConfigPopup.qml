import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The processing settings of a post-processing panel, kept in the panel's
// settings category. Nothing is stored before "Save"; the job parameters are
// written from the stored settings when the popup is made, when the rover
// changes and before every job.
DefaultConfigPopup {
    id: root

    required property int processingMode
    required property var preprocessor
    property string roverFilePath: ""
    property var params: null
    property string settingsCategory: "post-processing"

    readonly property alias settings: popupSettings
    readonly property bool staticMode: processingMode === Modes.StaticMode

    function saveToSettings() {
        outputDirView.saveToSettings()
        logCropView.saveToSettings()
        navSysView.saveToSettings()
        var unit = internal.unit()
        var name = fileNameField.text.trim()
        if (name.length === 0)
            name = utils.baseName(String(popupSettings.value("resultFileName", "")))
        popupSettings.setValue("resultFileName", name + unit)
        popupSettings.setValue("useBaseObservations", baseActivator.currentIndex)
        popupSettings.setValue("filterType", filterBox.currentIndex)
        popupSettings.setValue("elevMask", elevationBox.editText)
        popupSettings.setValue("snrMaskL1", snrL1Field.text)
        popupSettings.setValue("snrMaskL2", snrL2Field.text)
        popupSettings.setValue("gpsAr", gpsArBox.currentIndex)
        popupSettings.setValue("gloAr", gloArBox.currentIndex)
        popupSettings.setValue("bdsAr", bdsArBox.currentIndex)
        popupSettings.setValue("solutionFmt", solutionFormatBox.currentIndex)
        popupSettings.setValue("timeFmt", timeFormatBox.currentIndex)
        popupSettings.setValue("latLonFmt", latLonFormatBox.currentIndex)
        popupSettings.setValue("staticModeSol", staticSolutionBox.currentIndex)
        popupSettings.setValue("traceLvl", traceBox.currentIndex)
    }

    function setParamsFromSettings() {
        if (!params)
            return
        var custom = SettingsUtils.getBoolFromSettings(popupSettings, "customOutputDirSelected", false)
        params.outputDirPath = custom ? String(popupSettings.value("outputDirPath", ""))
                                      : (roverFilePath.length > 0 ? utils.absolutePath(roverFilePath) : "")
        params.resultFileName = String(popupSettings.value("resultFileName", ""))
        params.timeStart = logCropView.getStartTime()
        params.timeEnd = logCropView.getEndTime()
        params.timeInterval = logCropView.getTimeInterval()
        params.filterType = internal.storedInt("filterType")
        params.elevationMask = SettingsUtils.getFloatFromSettings(popupSettings, "elevMask", internal.defaults.elevMask)
        params.snrMask.l1 = internal.storedInt("snrMaskL1")
        params.snrMask.l2 = internal.storedInt("snrMaskL2")
        params.navSystems = SettingsUtils.getIntFromSettings(popupSettings, "navSystems", navSysView.defaultNavSys)
        params.gpsAr = internal.storedInt("gpsAr")
        params.gloAr = internal.storedInt("gloAr")
        params.bdsAr = internal.storedInt("bdsAr")
        params.solutionFmt = internal.storedInt("solutionFmt")
        params.timeFmt = internal.storedInt("timeFmt")
        params.latLonFmt = internal.storedInt("latLonFmt")
        params.staticModeSol = internal.storedInt("staticModeSol")
        params.traceLvl = internal.storedInt("traceLvl")
        if (staticMode)
            params.roverPosMode = Core.PostProcessingParams.Static
        else if (internal.storedInt("useBaseObservations") === BaseActivator.On)
            params.roverPosMode = Core.PostProcessingParams.Kinematic
        else
            params.roverPosMode = Core.PostProcessingParams.Single
    }

    function resetSettings() {
        outputDirView.resetToDefault()
        logCropView.resetToDefault()
        navSysView.resetToDefault()
        fileNameField.text = utils.baseName(roverFilePath)
        internal.showValues(function(key) { return internal.defaults[key] })
    }

    title: staticMode ? qsTr("Static processing settings") : qsTr("Kinematic processing settings")

    onRoverFilePathChanged: {
        if (internal.completed)
            internal.takeRover()
    }

    Component.onCompleted: {
        internal.showValues(function(key) { return internal.storedInt(key) })
        elevationBox.editText = String(SettingsUtils.getFloatFromSettings(popupSettings, "elevMask", internal.defaults.elevMask))
        snrL1Field.text = String(internal.storedInt("snrMaskL1"))
        snrL2Field.text = String(internal.storedInt("snrMaskL2"))
        if (String(privateSettings.value("prevRoverFilePath", "")) !== roverFilePath) {
            popupSettings.setValue("resultFileName", utils.baseName(roverFilePath))
            privateSettings.setValue("prevRoverFilePath", roverFilePath)
        }
        fileNameField.text = utils.baseName(String(popupSettings.value("resultFileName", "")))
        internal.completed = true
        setParamsFromSettings()
    }

    Settings {
        id: popupSettings
        category: root.settingsCategory
    }

    Settings {
        id: privateSettings
        category: "private-" + root.settingsCategory
    }

    Core.QmlUtils {
        id: utils
    }

    Core.QmlModels {
        id: models
    }

    QtObject {
        id: internal

        property bool completed: false
        readonly property var ambiguity: models.ambiguityResolutions()
        readonly property var defaults: ({
            useBaseObservations: BaseActivator.On,
            filterType: Core.PostProcessingParams.Forward,
            elevMask: 15,
            snrMaskL1: 35,
            snrMaskL2: 35,
            gpsAr: Core.PostProcessingParams.FixAndHold,
            gloAr: Core.PostProcessingParams.GloFixAndHold,
            bdsAr: Core.PostProcessingParams.BdsArOn,
            solutionFmt: Core.PostProcessingParams.Llh,
            timeFmt: Core.PostProcessingParams.Gpst,
            latLonFmt: Core.PostProcessingParams.Degrees,
            staticModeSol: Core.PostProcessingParams.SingleSolution,
            traceLvl: Core.PostProcessingParams.TraceOff
        })

        function storedInt(key) {
            return SettingsUtils.getIntFromSettings(popupSettings, key, defaults[key])
        }

        function unit() {
            return solutionFormatBox.currentIndex === Core.PostProcessingParams.Nmea ? ".nmea" : ".pos"
        }

        // Every combo box and field of the popup's own keys from `valueOf`.
        function showValues(valueOf) {
            baseActivator.currentIndex = valueOf("useBaseObservations")
            filterBox.currentIndex = valueOf("filterType")
            gpsArBox.currentIndex = valueOf("gpsAr")
            gloArBox.currentIndex = valueOf("gloAr")
            bdsArBox.currentIndex = valueOf("bdsAr")
            solutionFormatBox.currentIndex = valueOf("solutionFmt")
            timeFormatBox.currentIndex = valueOf("timeFmt")
            latLonFormatBox.currentIndex = valueOf("latLonFmt")
            staticSolutionBox.currentIndex = valueOf("staticModeSol")
            traceBox.currentIndex = valueOf("traceLvl")
            elevationBox.editText = String(valueOf("elevMask"))
            snrL1Field.text = String(valueOf("snrMaskL1"))
            snrL2Field.text = String(valueOf("snrMaskL2"))
        }

        // A new rover: the result file is named after it.
        function takeRover() {
            popupSettings.setValue("resultFileName", utils.baseName(root.roverFilePath))
            privateSettings.setValue("prevRoverFilePath", root.roverFilePath)
            fileNameField.text = utils.baseName(root.roverFilePath)
            if (root.roverFilePath.length > 0)
                root.setParamsFromSettings()
        }
    }

    component Label: Text {
        Layout.preferredWidth: 150
        Layout.alignment: Qt.AlignTop
        topPadding: 8
        font: Fonts.title
        color: Colors.black
    }

    Label {
        text: qsTr("File name")
    }

    TextFieldWithExtension {
        id: fileNameField
        objectName: "fileNameField"
        Layout.preferredWidth: 300
        extension: internal.unit()
    }

    Label {
        text: qsTr("Results folder")
    }

    OutputDirSelectionView {
        id: outputDirView
        Layout.fillWidth: true
        settings: popupSettings
        inputFilePath: root.roverFilePath
    }

    Label {
        text: qsTr("Logs duration")
    }

    LogCropView {
        id: logCropView
        Layout.fillWidth: true
        roomWidth: width
        settings: popupSettings
        preprocessor: root.preprocessor
    }

    Label {
        visible: !root.staticMode
        text: qsTr("Use base \nobservations")
    }

    BaseActivator {
        id: baseActivator
        objectName: "baseActivator"
        visible: !root.staticMode
    }

    Label {
        visible: root.staticMode
        text: qsTr("Output solution")
    }

    ComboBox {
        id: staticSolutionBox
        objectName: "staticSolutionBox"
        visible: root.staticMode
        Layout.minimumWidth: 180
        enabled: root.params !== null && root.params.roverPosMode === Core.PostProcessingParams.Static
        model: models.solutionsForStaticMode().map(function(value) { return Stringify.staticModeSolution(value) })
    }

    Label {
        text: qsTr("Filter type")
    }

    ComboBox {
        id: filterBox
        objectName: "filterTypeBox"
        Layout.minimumWidth: 180
        model: models.filterTypes().map(function(value) { return Stringify.filterType(value) })
    }

    Label {
        text: qsTr("Elevation mask")
    }

    ComboBoxWithExtension {
        id: elevationBox
        objectName: "elevationMaskBox"
        Layout.preferredWidth: Math.max(120, fittingWidth)
        extension: qsTr("deg")
        model: ["0", "5", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55", "60", "65", "70"]
        validator: IntValidator {
            bottom: 0
        }
    }

    Label {
        text: qsTr("SNR mask")
    }

    Row {
        spacing: 12

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("L1")
            font: Fonts.regular
            color: Colors.black
        }

        TextFieldWithExtension {
            id: snrL1Field
            objectName: "snrMaskL1Field"
            width: 110
            extension: qsTr("dBHz")
            validator: IntValidator {
                bottom: 0
            }
        }

        Item {
            width: 8
            height: 1
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("L2")
            font: Fonts.regular
            color: Colors.black
        }

        TextFieldWithExtension {
            id: snrL2Field
            objectName: "snrMaskL2Field"
            width: 110
            extension: qsTr("dBHz")
            validator: IntValidator {
                bottom: 0
            }
        }
    }

    Label {
        text: qsTr("Satellites")
    }

    NavSysSelectionView {
        id: navSysView
        settings: popupSettings
    }

    Label {
        text: qsTr("Integer ambiguity \nresolution")
    }

    Row {
        spacing: 20

        Column {
            spacing: 6

            Text {
                text: qsTr("GPS")
                font: Fonts.caption
                color: Colors.mediumGray
            }

            ComboBox {
                id: gpsArBox
                objectName: "gpsArBox"
                width: 150
                model: internal.ambiguity["gps"].map(function(value) { return Stringify.gpsAr(value) })
            }
        }

        Column {
            spacing: 6

            Text {
                text: qsTr("GLONASS")
                font: Fonts.caption
                color: Colors.mediumGray
            }

            ComboBox {
                id: gloArBox
                objectName: "gloArBox"
                width: 150
                model: internal.ambiguity["glo"].map(function(value) { return Stringify.gloAr(value) })
            }
        }

        Column {
            spacing: 6

            Text {
                text: qsTr("BDS")
                font: Fonts.caption
                color: Colors.mediumGray
            }

            ComboBox {
                id: bdsArBox
                objectName: "bdsArBox"
                width: 150
                model: internal.ambiguity["bds"].map(function(value) { return Stringify.bdsAr(value) })
            }
        }
    }

    Label {
        text: qsTr("Solution format")
    }

    ComboBox {
        id: solutionFormatBox
        objectName: "solutionFormatBox"
        Layout.minimumWidth: 180
        model: models.solutionFormats().map(function(value) { return Stringify.solutionFormat(value) })
    }

    Label {
        text: qsTr("Time format")
    }

    ComboBox {
        id: timeFormatBox
        objectName: "timeFormatBox"
        Layout.minimumWidth: 180
        model: models.timeFormats().map(function(value) { return Stringify.timeFormat(value) })
    }

    Label {
        text: qsTr("Latitude / \nLongitude format")
    }

    ComboBox {
        id: latLonFormatBox
        objectName: "latLonFormatBox"
        Layout.minimumWidth: 180
        model: models.latLonFormats().map(function(value) { return Stringify.latLonFormat(value) })
    }

    Label {
        text: qsTr("Debug trace")
    }

    ComboBox {
        id: traceBox
        objectName: "traceBox"
        Layout.minimumWidth: 180
        model: models.debugTraceLevels().map(function(value) { return Stringify.debugTraceLevel(value) })
    }
}
