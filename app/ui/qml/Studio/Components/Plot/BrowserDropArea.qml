import QtQuick 2.15

import Core 1.0 as Core
import Plotting 1.0 as Plotting
import qml.Studio.Controls 1.0 as Controls
import qml.Studio.Style 1.0

// The drop target over the whole plot browser. With Shift held over a
// solution plot that is ready, a dropped file becomes its second layer.
Controls.DropArea {
    id: root

    // The plot item of the current page, or null.
    property var plot: null
    property bool shiftKeyPressed: false
    property bool firstInteractionCase: false

    readonly property bool plotIsEmpty: !plot || plot.sourceFiles.length === 0 || plot.sourceFiles[0] === ""
    readonly property bool plotShowsSolution: {
        if (!plot)
            return false
        var types = plot.plotTypes
        for (var i = 0; i < types.length; ++i) {
            if (plotUtils.plotTypeAsEnum(types[i]) === Plotting.PlotParams.PlotType.GroundTrack)
                return true
        }
        return false
    }
    readonly property bool readyForLayerDrop: !!plot && plotShowsSolution && plot.plotState === Plotting.RuvAruz.Ready
    readonly property bool isInLayerMode: readyForLayerDrop && shiftKeyPressed
    readonly property string headerText: {
        if (plotIsEmpty)
            return qsTr("Drop the file here")
        if (isInLayerMode) {
            return plot.sourceFiles.length > 1
                    ? qsTr("Replace the layer \"%1\"").arg(utils.fileName(plot.sourceFiles[1]))
                    : qsTr("Add a new layer")
        }
        return qsTr("Open in a new tab")
    }

    signal userTriedToDrop()

    radius: 4
    overlayOpacity: 0.95
    showBorderWhenInactive: false

    // The Shift key itself counts as held while down, whatever modifiers its
    // own press and release report (they differ between window systems).
    Keys.onPressed: shiftKeyPressed = event.key === Qt.Key_Shift || (event.modifiers & Qt.ShiftModifier) !== 0
    Keys.onReleased: shiftKeyPressed = event.key !== Qt.Key_Shift && (event.modifiers & Qt.ShiftModifier) !== 0

    onEntered: {
        if (firstInteractionCase)
            userTriedToDrop()
    }

    Core.QmlUtils {
        id: utils
    }

    Plotting.PlotUtils {
        id: plotUtils
    }

    Column {
        anchors.centerIn: parent
        visible: root.containsDrag
        spacing: 9

        Text {
            objectName: "dropHeader"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.headerText
            font: Fonts.header
            color: Colors.black
        }

        Row {
            objectName: "dropHint"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.readyForLayerDrop
            spacing: 7

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.shiftKeyPressed ? qsTr("Release") : qsTr("Hold")
                font: Fonts.regular
                opacity: 0.6
            }

            Image {
                width: 66
                height: 24
                sourceSize: Qt.size(66, 24)
                source: Images.shiftKey
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.shiftKeyPressed ? qsTr("to open in a new tab") : qsTr("to add a layer")
                font: Fonts.regular
                opacity: 0.6
            }
        }
    }
}
