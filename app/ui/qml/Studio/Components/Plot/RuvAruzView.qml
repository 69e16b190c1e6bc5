import QtQuick 2.15
import QtQml.StateMachine 1.15 as DSM

import Core 1.0 as Core
import Plotting 1.0 as Plotting
import qml.Studio.Controls 1.0 as Controls
import qml.Studio.Style 1.0

// The page of one plot tab: the plot with its selectors below, its buttons
// on the right, the status bar, the loading progress and the data of the
// point under the cursor.
Item {
    id: root

    property alias plot: plotItem
    property int currentPlotType: Plotting.PlotParams.PlotType.GroundTrack
    readonly property bool resultsAvailable: plotItem.sourceFiles.length > 0
    readonly property alias horizontalPanel: horizontalPanel
    readonly property alias verticalPanel: verticalPanel
    readonly property alias statusBar: statusBar
    readonly property alias progressBar: progressBar
    readonly property alias mouseArea: mouseArea
    readonly property alias pointInfoToolTip: pointInfoToolTip
    readonly property bool dragging: draggingState.active

    // A file dropped with Shift: a new second solution layer, or the
    // replacement of the second one.
    function forwardDropEvent(drop) {
        if (!drop.urls || drop.urls.length === 0)
            return
        var path = utils.urlToPath(drop.urls[0])
        if (!horizontalPanel.solutionLayerSelector.checkIfLayerFileSupported(path))
            return
        if (plotItem.sourceFiles.length > 1)
            plotItem.removeSolutionLayer(plotItem.sourceFiles.length - 1)
        plotItem.addSolutionLayer(path)
    }

    function isOneOf(type, types) {
        return types.indexOf(type) >= 0
    }

    // Shows the data of the point under the cursor next to (x, y).
    function showPointInfo(x, y) {
        var text = plotUtils.cursorDataToString(plotItem.dataUnderCursor)
        if (text.length === 0) {
            pointInfoToolTip.close()
            return
        }
        pointInfoToolTip.text = text
        pointInfoToolTip.placeAt(x, y)
        pointInfoToolTip.open()
    }

    Core.QmlUtils {
        id: utils
    }

    Plotting.PlotUtils {
        id: plotUtils
    }

    Rectangle {
        anchors.fill: parent
        color: Colors.white
    }

    Plotting.RuvAruz {
        id: plotItem
        objectName: "plot"

        anchors.left: parent.left
        anchors.top: parent.top
        anchors.right: root.resultsAvailable ? verticalPanel.left : parent.right
        anchors.bottom: root.resultsAvailable ? statusBar.top : parent.bottom
        enabled: plotState === Plotting.RuvAruz.Ready
        mouseArea: mouseArea

        onPlotStateChanged: {
            if (plotState === Plotting.RuvAruz.Ready)
                fitVertical()
        }
        onPlotTypesCurrentIndexChanged: horizontalPanel.typeComboBox.currentIndex = index
        onSatelliteCurrentIndexChanged: horizontalPanel.satellitesComboBox.currentIndex = index
        onObservationCurrentIndexChanged: horizontalPanel.observationComboBox.currentIndex = index
        onQualityCurrentIndexChanged: horizontalPanel.qualityComboBox.currentIndex = index
        onLoadingProgressChanged: progressBar.value = progress

        MouseArea {
            id: mouseArea
            objectName: "plotMouseArea"

            property int pressedPositionChangedCount: 0

            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton

            onPressed: pressedPositionChangedCount = 0
            onPositionChanged: pressedPositionChangedCount = containsPress ? pressedPositionChangedCount + 1 : 0
            onWheel: {
                pointInfoToolTip.close()
                wheel.accepted = false
            }
            onReleased: {
                if (root.currentPlotType === Plotting.PlotParams.PlotType.Skyplot || draggingState.active)
                    return
                if (pointInfoToolTip.visible && root.currentPlotType !== Plotting.PlotParams.PlotType.GroundTrack) {
                    pointInfoToolTip.close()
                    return
                }
                root.showPointInfo(mouse.x, mouse.y)
            }

            Plotting.ResizeEventWatcher {
            }
        }

        PointInfoToolTip {
            id: pointInfoToolTip
            objectName: "pointInfoToolTip"

            readonly property bool holdsTime: plotItem.dataUnderCursor instanceof Date
            // The cursor position the tool tip points at. The placement
            // follows the tool tip's size, which is known only once the new
            // text is laid out.
            property real anchorX: 0
            property real anchorY: 0
            readonly property bool opensLeft: plotItem.width - anchorX < width / 2
            // Where the tip points: the cursor, whichever side it sits on.
            readonly property real tipX: anchorX

            function placeAt(mouseX, mouseY) {
                anchorX = mouseX
                anchorY = mouseY
            }

            x: opensLeft ? anchorX - (width + tipSize) : anchorX - width / 2
            y: opensLeft ? anchorY - (height / 2 + 1) : anchorY - (height + tipSize + 1)
            tipPosition: opensLeft ? Controls.ToolTip.Right : Controls.ToolTip.Bottom

            clipboardCopyProjectFunc: function(text) {
                return holdsTime ? text.replace(" (GPST)", "") : text
            }
        }

        Rectangle {
            objectName: "timeMarker"
            visible: pointInfoToolTip.visible && pointInfoToolTip.holdsTime
            x: pointInfoToolTip.tipX - width / 2
            width: 2
            height: plotItem.height
            color: Colors.black
            opacity: 0.5
        }
    }

    Rectangle {
        visible: horizontalPanel.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: plotItem.bottom
        height: 1
        color: Colors.lightGray
    }

    StatusBar {
        id: statusBar
        objectName: "statusBar"

        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: verticalPanel.left
        anchors.bottom: horizontalPanel.top
        plot: plotItem
        showFrequencyLegend: root.isOneOf(root.currentPlotType, [Plotting.PlotParams.PlotType.Skyplot, Plotting.PlotParams.PlotType.Observation])
                             && horizontalPanel.observationComboBox.currentIndex === 0
        showSnrLegend: root.isOneOf(root.currentPlotType, [Plotting.PlotParams.PlotType.Skyplot, Plotting.PlotParams.PlotType.Observation])
                       && horizontalPanel.observationComboBox.currentIndex !== 0
        showDopLegend: root.currentPlotType === Plotting.PlotParams.PlotType.DOPNSat
    }

    Rectangle {
        visible: horizontalPanel.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: horizontalPanel.top
        height: 1
        color: Colors.lightGray
    }

    HorizontalPanel {
        id: horizontalPanel
        objectName: "horizontalPanel"

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: plotItem.enabled

        typeComboBox.model: plotItem.plotTypes
        typeComboBox.onCurrentTextChanged: {
            // The data under the cursor belonged to the plot type left.
            pointInfoToolTip.close()
            plotItem.setPlotType(typeComboBox.currentIndex)
            root.currentPlotType = plotUtils.plotTypeAsEnum(typeComboBox.currentText)
            solutionLayerSelector.toggleUnplottableLayers()
        }

        qualityComboBox.model: plotItem.qualityFlags
        qualityComboBox.visible: root.isOneOf(root.currentPlotType, [Plotting.PlotParams.PlotType.GroundTrack, Plotting.PlotParams.PlotType.Position,
                                                                     Plotting.PlotParams.PlotType.Velocity, Plotting.PlotParams.PlotType.NumOfSat])
        qualityComboBox.onCurrentIndexChanged: plotItem.setQualityFlag(qualityComboBox.currentIndex)

        observationComboBox.model: plotItem.observationTypes
        observationComboBox.visible: root.isOneOf(root.currentPlotType, [Plotting.PlotParams.PlotType.Observation, Plotting.PlotParams.PlotType.Skyplot])
        observationComboBox.onCurrentIndexChanged: {
            if (observationComboBox.currentIndex >= 0)
                plotItem.setObservationType(observationComboBox.currentIndex)
        }

        satellitesComboBox.model: plotItem.satelliteList
        satellitesComboBox.visible: root.isOneOf(root.currentPlotType, [Plotting.PlotParams.PlotType.Residuals, Plotting.PlotParams.PlotType.Observation,
                                                                        Plotting.PlotParams.PlotType.Skyplot, Plotting.PlotParams.PlotType.DOPNSat])
        satellitesComboBox.onCurrentIndexChanged: {
            if (satellitesComboBox.currentIndex >= 0)
                plotItem.setSatellite(satellitesComboBox.currentIndex)
        }

        solutionLayerSelector.model: plotItem.sourceFiles
        solutionLayerSelector.visible: root.resultsAvailable && String(plotItem.sourceFiles[0]).endsWith(".pos")
        solutionLayerSelector.isLayerPlottable: function(index) {
            return plotItem.isLayerPlottable(index, root.currentPlotType)
        }
        solutionLayerSelector.onLayerAdded: plotItem.addSolutionLayer(utils.urlToPath(file))
        solutionLayerSelector.onLayerRemoved: plotItem.removeSolutionLayer(index)
        solutionLayerSelector.onLayerToggled: plotItem.toggleSolutionLayer(index)
    }

    Rectangle {
        visible: horizontalPanel.visible
        anchors.right: plotItem.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        width: 1
        color: Colors.lightGray
    }

    VerticalPanel {
        id: verticalPanel
        objectName: "verticalPanel"

        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        visible: plotItem.enabled

        fitHorizontalButton.visible: !root.isOneOf(root.currentPlotType, [Plotting.PlotParams.PlotType.GroundTrack, Plotting.PlotParams.PlotType.Skyplot,
                                                                          Plotting.PlotParams.PlotType.MPSkyplot])
        fitHorizontalButton.onClicked: plotItem.fitHorizontal()
        fitVerticalButton.visible: root.isOneOf(root.currentPlotType, [Plotting.PlotParams.PlotType.GroundTrack, Plotting.PlotParams.PlotType.Position,
                                                                       Plotting.PlotParams.PlotType.Velocity])
        fitVerticalButton.onClicked: plotItem.fitVertical()
        centerOriginButton.visible: false
        centerOriginButton.onClicked: plotItem.setCenterOrigin()
        showBaseButtonShown: root.currentPlotType === Plotting.PlotParams.PlotType.GroundTrack
        showBaseButton.onToggled: plotItem.showBasePosition()
    }

    ProgressBar {
        id: progressBar
        objectName: "progressBar"

        anchors.centerIn: plotItem
        barWidth: plotItem.width * 2 / 3
        visible: plotItem.plotState === Plotting.RuvAruz.Loading
    }

    onVisibleChanged: {
        if (!visible)
            pointInfoToolTip.close()
    }

    DSM.StateMachine {
        id: dragMachine

        initialState: noDragState
        running: true

        DSM.State {
            id: noDragState
            objectName: "noDrag"

            DSM.SignalTransition {
                targetState: draggingState
                signal: mouseArea.positionChanged
                guard: mouseArea.containsPress && mouseArea.pressedPositionChangedCount > 1
            }
        }

        DSM.State {
            id: draggingState
            objectName: "dragging"

            onEntered: pointInfoToolTip.close()

            DSM.SignalTransition {
                targetState: noDragState
                signal: mouseArea.clicked
            }
        }
    }
}
