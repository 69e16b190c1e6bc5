import QtQuick 2.15

import Plotting 1.0 as Plotting
import qml.Studio.Style 1.0

// The line under a plot: time range, baseline, shares of fixed, float and
// single solutions, and the colour legend of the plot type shown. The
// legend sits at the right end; where the line is too narrow for all of it,
// the groups go on to a second line.
Flow {
    id: root

    property var plot: null
    property bool showFrequencyLegend: false
    property bool showDopLegend: false
    property bool showSnrLegend: false
    property font rootFont: Fonts.captionMono

    readonly property var marks: plot ? plot.palette.markColorSet1 : null
    readonly property color green: marks ? marks.mark2 : Colors.black
    readonly property color orange: marks ? marks.mark3 : Colors.black
    readonly property color magenta: marks ? marks.mark4 : Colors.black
    readonly property color blue: marks ? marks.mark5 : Colors.black
    readonly property color red: marks ? marks.mark6 : Colors.black
    readonly property color gray: marks ? marks.mark8 : Colors.black

    readonly property string timeRangeText: plot ? utils.timeRangeToString(plot.timeRange) : ""

    // Room left on a single line between the groups and the legend.
    readonly property real legendGap: {
        var used = 0
        var shown = 0
        for (var i = 0; i < children.length; ++i) {
            var child = children[i]
            if (child === gap || !child.visible || child.width === 0)
                continue
            used += child.width
            ++shown
        }
        return Math.max(0, width - used - shown * spacing)
    }

    // One line keeps its height whether or not a plot fills it (the plot
    // above does not move when a result arrives).
    height: Math.max(20, implicitHeight)
    topPadding: 1
    spacing: 10

    Plotting.PlotUtils {
        id: utils
    }

    Row {
        objectName: "timeRange"
        visible: root.timeRangeText.length > 0
        spacing: 4

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            sourceSize: Qt.size(11, 11)
            source: Images.clock
        }

        Text {
            text: root.timeRangeText
            font: root.rootFont
            color: Colors.black
        }
    }

    Row {
        objectName: "baseline"
        visible: root.plot !== null && root.plot.baselineLength.length > 0
        spacing: 4

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            sourceSize: Qt.size(11, 11)
            source: Images.base
        }

        Text {
            text: root.plot ? root.plot.baselineLength : ""
            font: root.rootFont
            color: Colors.black
        }
    }

    Repeater {
        model: [
            { name: "FIX", quality: root.plot ? root.plot.fixSolution : null, color: root.green },
            { name: "FLOAT", quality: root.plot ? root.plot.floatSolution : null, color: root.orange },
            { name: "SINGLE", quality: root.plot ? root.plot.singleSolution : null, color: root.red }
        ]

        Row {
            objectName: "quality" + modelData.name
            visible: modelData.quality !== null && modelData.quality.number > 0
            // The whole group as one text, as a test or a reader sees it.
            readonly property string text: share.text + count.text

            Text {
                id: share
                // Shortest decimal form: 90.0 reads "90".
                text: modelData.quality ? modelData.name + ":" + Number(modelData.quality.percentage) + "%" : ""
                font: root.rootFont
                color: modelData.color
            }

            Text {
                id: count
                text: modelData.quality ? "(" + modelData.quality.number + ")" : ""
                font: root.rootFont
                color: Colors.mediumGray
            }
        }
    }

    Item {
        id: gap
        width: root.legendGap
        height: 1
    }

    Row {
        objectName: "frequencyLegend"
        visible: root.showFrequencyLegend
        spacing: 10

        Repeater {
            model: [["L1/2", root.green], ["L1", root.orange], ["L2", root.magenta],
                    ["L1/2/5", root.blue], ["L1/5", root.red], ["L5", root.gray]]

            Text {
                text: modelData[0]
                font: root.rootFont
                color: modelData[1]
            }
        }
    }

    Row {
        objectName: "dopLegend"
        visible: root.showDopLegend
        spacing: 10

        Repeater {
            model: [["NSAT", root.green], ["GDOP", root.orange], ["PDOP", root.magenta],
                    ["HDOP", root.blue], ["VDOP", root.red]]

            Text {
                text: modelData[0]
                font: root.rootFont
                color: modelData[1]
            }
        }
    }

    Row {
        objectName: "snrLegend"
        visible: root.showSnrLegend
        spacing: 10

        Repeater {
            model: [["45+", root.green], ["40-45", root.orange], ["35-40", root.magenta],
                    ["30-35", root.blue], ["25-30", root.red], ["0-25", root.gray]]

            Row {
                spacing: 4

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 10
                    color: modelData[1]
                }

                Text {
                    text: modelData[0]
                    font: root.rootFont
                    color: Colors.black
                }
            }
        }
    }
}
