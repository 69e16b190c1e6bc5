import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The chosen base files: a raw log is converted to RINEX first (an RTCM log
// once its start date is confirmed); a RINEX base shows where the base
// position comes from and the base antenna height.
FileSetView {
    id: root

    required property var params
    property QtObject manager: null
    readonly property alias preprocessor: basePreprocessor
    readonly property alias conversion: conversion
    readonly property alias datePopup: datePopup
    readonly property alias positionBox: positionBox
    readonly property alias positionDropArea: positionDropArea
    readonly property alias antennaView: antennaView
    readonly property string firstFile: filePaths.length > 0 ? String(filePaths[0]) : ""

    signal fileCancelled()
    // The first base file holds no observations, or is a raw log that
    // cannot be converted: the reason for the user.
    signal fileRefused(string reason)
    signal backgroundConversionStarted()
    signal backgroundConversionFinished()

    // Several dropped files are taken only when each is a RINEX observation
    // file.
    function onDropped(drop) {
        var paths = utils.localPaths(drop.urls)
        if (paths.length === 0 || !BaseFiles.acceptedTogether(paths))
            return
        if (!fileDialog || !fileDialog.allFilesSupported(paths)) {
            if (unsupportedFormatPopup)
                unsupportedFormatPopup.open()
            return
        }
        filesSelected(paths)
    }

    onCancelled: root.fileCancelled()

    multiFileView.title: qsTr("Uploaded base files")
    multiFileView.nameFilters: [qsTr("RINEX") + " (" + RINEX_OBS_FILTERS + ")", qsTr("All files") + " (*)"]
    multiFileView.fileTypeDescriptionPairs: [[qsTr("Observation"), ".**O .obs"], [qsTr("Common RINEX"), ".rnx"]]

    Core.QmlUtils {
        id: utils
    }

    Core.MathUtils {
        id: math
    }

    Core.QmlModels {
        id: models
    }

    Core.RinexPreprocessor {
        id: basePreprocessor
        file: conversion.isGivenFileRaw() ? "" : root.firstFile
        onFinished: {
            if (problem.length > 0 && file === root.firstFile) {
                root.fileRefused(problem)
                return
            }
            if (root.firstFile.length > 0 && !conversion.isGivenFileRaw())
                internal.choose(Core.PostProcessingParams.RinexHeader)
            internal.refreshFields()
        }
    }

    RtcmDatePickerPopup {
        id: datePopup
        objectName: "baseDatePopup"
        // No date is asked for a log that cannot be converted.
        filePath: conversion.unavailableReason.length > 0 ? "" : root.firstFile
        onClosed: {
            if (!accepted)
                root.fileCancelled()
        }
    }

    Connections {
        target: datePopup.okButton

        function onClicked() {
            conversion.setRtcmStartDate(datePopup.startDate)
        }
    }

    BackgroundConversionLayout {
        id: conversion
        Layout.fillWidth: true
        text: qsTr("Converting base log to RINEX")
        filePath: root.firstFile
        manager: root.manager

        onStarted: root.backgroundConversionStarted()
        onRefused: root.fileRefused(reason)
        onFinished: {
            var observation = ConvertedFiles.observationFile(result)
            if (observation.length > 0)
                root.filesSelected([observation])
            else
                root.fileCancelled()
            root.backgroundConversionFinished()
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: !conversion.isGivenFileRaw()
        spacing: 10

        ComboBox {
            id: positionBox
            objectName: "basePositionBox"
            Layout.fillWidth: true
            model: internal.options.map(function(option) { return Stringify.positioningOption(option) })
            onActivated: internal.choose(internal.options[index])
            Component.onCompleted: internal.showOption()
        }

        Item {
            id: gridArea
            Layout.fillWidth: true
            implicitHeight: grid.implicitHeight

            ColumnLayout {
                id: grid
                width: parent.width
                spacing: 4

                Repeater {
                    id: axes
                    model: 3

                    delegate: Item {
                        id: axisRow
                        readonly property int axis: index + 1
                        Layout.fillWidth: true
                        implicitHeight: 30

                        Text {
                            id: label
                            anchors.verticalCenter: parent.verticalCenter
                            width: 90
                            text: internal.axisLabel(axisRow.axis)
                            font: Fonts.regular
                            color: Colors.black
                        }

                        Loader {
                            id: fieldLoader
                            objectName: "axisField" + axisRow.axis
                            anchors.left: label.right
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: internal.editable
                            sourceComponent: internal.dms && axisRow.axis < 3 ? dmsField : decimalField
                            onLoaded: item.refresh()
                        }

                        Component {
                            id: decimalField

                            TextFieldWithExtension {
                                readonly property int axis: axisRow.axis
                                objectName: "axisInput" + axis
                                font: Fonts.regular
                                extension: internal.ecef || axis === 3 ? qsTr("m") : qsTr("dd")
                                validator: UI.DoubleValidator {
                                    bottom: internal.ecef || axisRow.axis === 3 ? -Infinity
                                                                                 : (axisRow.axis === 1 ? -90 : -180)
                                    top: internal.ecef || axisRow.axis === 3 ? Infinity
                                                                              : (axisRow.axis === 1 ? 90 : 180)
                                }
                                color: enabled ? Colors.black : Colors.mediumGray

                                function refresh() {
                                    if (activeFocus)
                                        return
                                    text = internal.numberText(axis, internal.shownValue(axis))
                                }

                                onTextChanged: {
                                    if (activeFocus)
                                        internal.store(axis, Numbers.isNumeric(text) ? parseFloat(text) : 0)
                                }
                                onEditingFinished: internal.store(axis, Numbers.isNumeric(text) ? parseFloat(text) : 0)
                                onActiveFocusChanged: {
                                    if (!activeFocus)
                                        refresh()
                                }
                            }
                        }

                        Component {
                            id: dmsField

                            DmsTextField {
                                readonly property int axis: axisRow.axis
                                objectName: "axisInput" + axis
                                maxDegreesValue: axis === 1 ? 90 : 180

                                function refresh() {
                                    if (activeFocus)
                                        return
                                    text = formatDms(math.degreesToDms(internal.shownValue(axis)))
                                }

                                onEditingFinished: internal.store(axis, math.dmsToDegrees(degrees, minutes, seconds))
                            }
                        }

                        Connections {
                            target: internal
                            function onRefreshRequested() {
                                if (fieldLoader.item)
                                    fieldLoader.item.refresh()
                            }
                        }
                    }
                }
            }

            MouseArea {
                id: hintArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                onContainsMouseChanged: internal.followHover()
            }

            // The hint stays while the pointer moves from the fields onto it.
            Timer {
                id: hintHideTimer
                interval: 300
                onTriggered: internal.hintWanted = hintArea.containsMouse || hint.hovered
            }

            BasePositionDropArea {
                id: positionDropArea
                objectName: "basePositionDropArea"
                anchors.fill: parent
                onHideDragArea: root.dropFileArea.enabled = false
                onShowDragArea: root.dropFileArea.enabled = true
                onUpdateResults: {
                    var preprocessed = baseCoordinatePreprocessor
                    root.params.basePosOpt = Core.PostProcessingParams.LatLonHgt
                    root.params.baseRcvPos.axis1 = internal.rounded(preprocessed.latitude, Core.RinexPreprocessor.DegreesDecimalPlaces)
                    root.params.baseRcvPos.axis2 = internal.rounded(preprocessed.longitude, Core.RinexPreprocessor.DegreesDecimalPlaces)
                    root.params.baseRcvPos.axis3 = internal.rounded(preprocessed.height, Core.RinexPreprocessor.HeightDecimalPlaces)
                    internal.refreshFields()
                }
            }

            ToolTipWithButton {
                id: hint
                objectName: "baseCoordinatesHint"
                x: parent.width + 20
                y: (parent.height - height) / 2
                width: 190
                tipPosition: ToolTip.Left
                tooltipText: qsTr("Drag&drop a POS file with one coordinate to quickly update the base position.")
                visible: internal.hintWanted && uiSettings.showBaseCoordinatesTooltipOption
                onBtnClicked: {
                    uiSettings.showBaseCoordinatesTooltipOption = false
                    internal.hintWanted = false
                }
                onHoveredChanged: internal.followHover()
            }
        }

        // A typed position far from the one the base file itself gives is
        // almost always a typing error or the wrong kind of coordinates.
        Text {
            objectName: "basePositionWarning"
            Layout.fillWidth: true
            visible: internal.headerDistanceKm > 1000
            text: qsTr("This position is %1 km from the position in the base file's header. Check the coordinates "
                       + "and their kind.").arg(internal.headerDistanceKm.toFixed(1))
            font: Fonts.caption
            color: Colors.redDark
            wrapMode: Text.Wrap
        }

        AntennaParamsView {
            id: antennaView
            objectName: "baseAntennaView"
            Layout.fillWidth: true
            preprocessor: basePreprocessor
            popupTitle: qsTr("Base antenna height")
            txDemoImageComponent: txBaseImage
            tx5Tx7DemoImageComponent: tx5Tx7BaseImage

            onAntennaHeightChanged: internal.publishAntenna()
            onAntennaTypeChanged: internal.publishAntenna()
            Component.onCompleted: internal.publishAntenna()
        }
    }

    Component {
        id: txBaseImage
        Image { source: Images.antennaHeightDemoTxBase; sourceSize: Qt.size(250, 240) }
    }

    Component {
        id: tx5Tx7BaseImage
        Image { source: Images.antennaHeightDemoTx5Tx7Base; sourceSize: Qt.size(250, 240) }
    }

    Settings {
        id: uiSettings
        category: "ui-post-processing"
        property bool showBaseCoordinatesTooltipOption: true
    }

    Connections {
        target: root.params

        function onBaseRcvPosChanged() {
            internal.refreshFields()
        }
    }

    QtObject {
        id: internal

        readonly property var options: models.positioningOptions()
        readonly property int option: root.params.basePosOpt
        readonly property bool ecef: option === Core.PostProcessingParams.XyzEcef
        readonly property bool dms: option === Core.PostProcessingParams.LatLonHgtDms
        readonly property bool editable: option === Core.PostProcessingParams.XyzEcef
                                         || option === Core.PostProcessingParams.LatLonHgt
                                         || option === Core.PostProcessingParams.LatLonHgtDms

        signal refreshRequested()

        onOptionChanged: {
            showOption()
            refreshFields()
        }

        property bool hintWanted: false

        function refreshFields() {
            refreshRequested()
        }

        function followHover() {
            if (hintArea.containsMouse || hint.hovered)
                hintWanted = true
            else
                hintHideTimer.restart()
        }

        function showOption() {
            positionBox.currentIndex = options.indexOf(root.params.basePosOpt)
        }

        function axisLabel(axis) {
            if (ecef)
                return [qsTr("X-axis"), qsTr("Y-axis"), qsTr("Z-axis")][axis - 1]
            return [qsTr("Latitude"), qsTr("Longitude"), qsTr("Ellip. height")][axis - 1]
        }

        function shownValue(axis) {
            var position = option === Core.PostProcessingParams.RinexHeader ? basePreprocessor.receiverPosition
                                                                             : root.params.baseRcvPos
            return axis === 1 ? position.axis1 : axis === 2 ? position.axis2 : position.axis3
        }

        // Decimals a base position keeps of an axis: 1e-9 degrees, 0.1 mm
        // in metres (ECEF axes, the height).
        function decimalsOf(axis) {
            return ecef || axis === 3 ? 4 : 9
        }

        // The axis value with the digits it keeps, without trailing zeros.
        function numberText(axis, value) {
            return String(rounded(value, decimalsOf(axis)))
        }

        function rounded(value, decimals) {
            var scale = Math.pow(10, decimals)
            return Math.round(value * scale) / scale
        }

        // The value the job gets is the one the field shows.
        function store(axis, value) {
            if (!editable)
                return
            value = rounded(value, decimalsOf(axis))
            if (axis === 1)
                root.params.baseRcvPos.axis1 = value
            else if (axis === 2)
                root.params.baseRcvPos.axis2 = value
            else
                root.params.baseRcvPos.axis3 = value
        }

        // A new position option: the position is converted into it first.
        // Leaving the header position, the header's position is the one
        // converted (the typed fields hold nothing of it).
        function choose(newOption) {
            var oldOption = root.params.basePosOpt
            if (newOption === oldOption)
                return
            var source = oldOption === Core.PostProcessingParams.RinexHeader && headerPositionKnown()
                    ? basePreprocessor.receiverPosition : root.params.baseRcvPos
            root.params.baseRcvPos = math.convertPosition(oldOption, newOption, source)
            root.params.basePosOpt = newOption
        }

        function headerPositionKnown() {
            var header = basePreprocessor.receiverPosition
            return header.axis1 !== 0 || header.axis2 !== 0 || header.axis3 !== 0
        }

        // Kilometres between a typed position and the base file's header
        // position; 0 when either is missing.
        readonly property real headerDistanceKm: {
            var typed = root.params.baseRcvPos
            if (!editable || !headerPositionKnown())
                return 0
            var a = math.convertPosition(Core.PostProcessingParams.RinexHeader, Core.PostProcessingParams.XyzEcef,
                                         basePreprocessor.receiverPosition)
            var b = ecef ? typed : math.convertPosition(option, Core.PostProcessingParams.XyzEcef, typed)
            var dx = a.axis1 - b.axis1, dy = a.axis2 - b.axis2, dz = a.axis3 - b.axis3
            return Math.sqrt(dx * dx + dy * dy + dz * dz) / 1000
        }

        function publishAntenna() {
            root.params.baseAntParams.height = antennaView.antennaHeight
            root.params.baseAntParams.type = antennaView.antennaType
        }
    }
}
