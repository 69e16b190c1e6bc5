import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Components 1.0
import qml.Studio.Utils 1.0

// The chosen rover file: a raw log is converted to RINEX first; a RINEX file
// shows the antenna height that the job will use.
FileSetView {
    id: root

    required property var params
    required property var preprocessor
    property QtObject manager: null
    property int processingMode: Modes.KinematicMode
    property int processingModifier: Modifiers.None
    readonly property alias conversion: conversion
    readonly property alias antennaView: antennaView

    signal fileCancelled()
    // A raw log that cannot be converted: the reason for the user.
    signal fileRefused(string reason)
    signal navFileFound(string navFilePath)
    signal backgroundConversionStarted(string rawRoverFile)
    signal backgroundConversionFinished()

    onCancelled: root.fileCancelled()

    BackgroundConversionLayout {
        id: conversion
        Layout.fillWidth: true
        text: qsTr("Converting rover log to RINEX")
        filePath: root.filePaths.length > 0 ? root.filePaths[0] : ""
        manager: root.manager

        onStarted: root.backgroundConversionStarted(filePath)
        onRefused: root.fileRefused(reason)
        onFinished: {
            var observation = ConvertedFiles.observationFile(result)
            if (observation.length > 0) {
                root.filesSelected([observation])
                var navigation = ConvertedFiles.navigationFile(result)
                if (navigation.length > 0)
                    root.navFileFound(navigation)
            } else {
                root.fileCancelled()
            }
            root.backgroundConversionFinished()
        }
    }

    AntennaParamsView {
        id: antennaView
        objectName: "roverAntennaView"
        Layout.fillWidth: true
        visible: !conversion.isGivenFileRaw()
        preprocessor: root.preprocessor
        processingMode: root.processingMode
        processingModifier: root.processingModifier
        popupTitle: root.processingMode === Modes.GeotaggingMode ? qsTr("Drone antenna height")
                  : root.processingMode === Modes.StaticMode ? qsTr("Static receiver antenna height")
                  : qsTr("Rover antenna height")

        onAntennaHeightChanged: root.publishAntenna()
        onAntennaTypeChanged: root.publishAntenna()
        Component.onCompleted: root.publishAntenna()
    }

    function publishAntenna() {
        root.params.roverAntParams.height = antennaView.antennaHeight
        root.params.roverAntParams.type = antennaView.antennaType
    }
}
