import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The conversion settings, kept in the category "Converter". Nothing is
// stored before "Save"; the conversion parameters are written from the
// stored settings when the popup is made, when a new file is chosen and
// before every conversion.
DefaultConfigPopup {
    id: root

    property string filePath: ""
    property var params: null
    required property var preprocessor

    readonly property alias settings: converterSettings
    readonly property int defaultVersion: Core.ConversionParams.V303

    function saveToSettings() {
        converterSettings.setValue("rnxVersion", internal.selectedVersion())
        converterSettings.setValue("exclSats", ExcludedSatellites.listOf(exclSatsField.text))
        converterSettings.setValue("markerName", markerField.text)
        converterSettings.setValue("interpolateTime", roundingBox.checked)
        outputDirView.saveToSettings()
        navSysView.saveToSettings()
        logCropView.saveToSettings()
    }

    function setParamsFromSettings() {
        if (!params)
            return
        var custom = SettingsUtils.getBoolFromSettings(converterSettings, "customOutputDirSelected", false)
        var folder = custom ? String(converterSettings.value("outputDirPath", ""))
                            : (filePath.length > 0 ? utils.absolutePath(filePath) : "")
        params.outputDirPath = filePath.length > 0 ? utils.joinPaths([folder, "rinex_" + utils.baseName(filePath)]) : folder
        params.rnxVersion = internal.storedVersion()
        params.navSystems = SettingsUtils.getIntFromSettings(converterSettings, "navSystems", navSysView.defaultNavSys)
        params.exclSats = ExcludedSatellites.storedList(converterSettings.value("exclSats", []))
        params.markerName = String(converterSettings.value("markerName", ""))
        params.timeStart = logCropView.getStartTime()
        params.timeEnd = logCropView.getEndTime()
        params.timeInterval = logCropView.getTimeInterval()
        params.interpolateTime = roundingBox.checked
    }

    function resetSettings() {
        versionBox.currentIndex = internal.indexOfVersion(defaultVersion)
        exclSatsField.text = ""
        markerField.text = root.preprocessor.markerName
        outputDirView.resetToDefault()
        navSysView.resetToDefault()
        logCropView.resetToDefault()
        roundingBox.checked = false
    }

    title: qsTr("Convert settings")

    onFilePathChanged: {
        if (internal.completed && filePath.length > 0)
            setParamsFromSettings()
    }

    Component.onCompleted: {
        versionBox.currentIndex = internal.indexOfVersion(internal.storedVersion())
        exclSatsField.text = ExcludedSatellites.storedList(converterSettings.value("exclSats", [])).join(", ")
        markerField.text = String(converterSettings.value("markerName", ""))
        roundingBox.checked = SettingsUtils.getBoolFromSettings(converterSettings, "interpolateTime", false)
        internal.completed = true
        setParamsFromSettings()
    }

    Connections {
        target: root.preprocessor

        // The file's own marker name is stored at once.
        function onFinished() {
            converterSettings.setValue("markerName", root.preprocessor.markerName)
            markerField.text = root.preprocessor.markerName
        }
    }

    Settings {
        id: converterSettings
        category: "Converter"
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
        // Newest first.
        readonly property var versions: models.rinexVersions().slice().reverse()
        readonly property var versionNames: ["2.10", "2.11", "2.12", "3.0", "3.01", "3.02", "3.03"]

        function storedVersion() {
            return SettingsUtils.getIntFromSettings(converterSettings, "rnxVersion", root.defaultVersion)
        }

        function indexOfVersion(version) {
            return 6 - version
        }

        function selectedVersion() {
            return versionBox.currentIndex >= 0 ? versions[versionBox.currentIndex] : root.defaultVersion
        }

        function versionName(version) {
            if (version < 0 || version >= versionNames.length) {
                console.warn("No such version", version)
                return ""
            }
            return qsTr("RINEX ") + versionNames[version]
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
        text: qsTr("Results folder \nlocation")
    }

    OutputDirSelectionView {
        id: outputDirView
        Layout.fillWidth: true
        settings: converterSettings
        inputFilePath: root.filePath
    }

    Label {
        text: qsTr("Logs duration")
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 14

        LogCropView {
            id: logCropView
            Layout.fillWidth: true
            roomWidth: width
            settings: converterSettings
            preprocessor: root.preprocessor
        }

        CheckBox {
            id: roundingBox
            objectName: "timeRoundingBox"
            text: qsTr("Time rounding (required for OPUS and other third-party services)")
        }
    }

    Label {
        text: qsTr("RINEX version")
    }

    ComboBox {
        id: versionBox
        objectName: "rinexVersionBox"
        Layout.minimumWidth: 180
        model: internal.versions.map(function(version) { return internal.versionName(version) })
    }

    Label {
        text: qsTr("Marker name")
    }

    TextField {
        id: markerField
        objectName: "markerNameField"
        Layout.preferredWidth: 300
        placeholderText: qsTr("For static data")
        maximumLength: 60
    }

    Label {
        text: qsTr("Satellites")
    }

    NavSysSelectionView {
        id: navSysView
        settings: converterSettings
    }

    Column {
        Layout.alignment: Qt.AlignTop
        spacing: 4

        Label {
            text: qsTr("Excluded satellites")
        }

        Text {
            text: qsTr("Separated by commas")
            font: Fonts.caption
            color: Colors.mediumGray
        }
    }

    TextField {
        id: exclSatsField
        objectName: "excludedSatellitesField"
        Layout.preferredWidth: 300
        placeholderText: qsTr("For example: R26, R31")
        validator: RegularExpressionValidator {
            regularExpression: /([A-Z][0-9]{1,2}(, ?|$))*/
        }
    }
}
