import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls.Plot 1.0 as PlotControls
import qml.Studio.Style 1.0

// The selectors under a plot: plot type, quality, observation type,
// satellite and solution layers. A narrow plot (the smallest window) narrows
// them, down to 90 each, so that all of them stay in view.
Rectangle {
    id: root

    readonly property alias typeComboBox: typeComboBox
    readonly property alias qualityComboBox: qualityComboBox
    readonly property alias observationComboBox: observationComboBox
    readonly property alias satellitesComboBox: satellitesComboBox
    readonly property alias solutionLayerSelector: solutionLayerSelector

    height: 46
    color: Colors.white

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 20
        spacing: 10

        PlotControls.ComboBox {
            id: typeComboBox
            objectName: "typeComboBox"
            implicitWidth: 220
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 90
        }

        PlotControls.ComboBox {
            id: qualityComboBox
            objectName: "qualityComboBox"
            implicitWidth: 140
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 90
        }

        PlotControls.ComboBox {
            id: observationComboBox
            objectName: "observationComboBox"
            implicitWidth: 160
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 90
        }

        PlotControls.ComboBox {
            id: satellitesComboBox
            objectName: "satellitesComboBox"
            implicitWidth: 160
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 90
        }

        SolutionLayerSelector {
            id: solutionLayerSelector
            objectName: "solutionLayerSelector"
            implicitWidth: 140
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 90
        }

        Item {
            Layout.fillWidth: true
        }
    }
}
