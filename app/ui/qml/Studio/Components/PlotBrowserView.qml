import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import Plotting 1.0 as Plotting
import qml.Studio.Components.Plot 1.0
import qml.Studio.Controls 1.0 as Controls
import qml.Studio.Controls.Plot 1.0 as PlotControls
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// The right pane of the main window: one plot tab per open result (a row of
// the results model, tab index = row), the plot page of the current tab and
// a drop area over everything. Files dropped with Shift onto a solution plot
// become its second layer.
Item {
    id: root

    readonly property alias tabBar: tabBar
    readonly property alias resultsModel: results
    readonly property alias dropArea: dropArea
    readonly property alias newTabButton: newTabButton
    readonly property alias newTabToolTip: newTabToolTip
    readonly property int maxTabsNum: 10
    readonly property int maxTabWidth: 220
    readonly property real tabWidth: Math.min(maxTabWidth, (width - newTabArea.width) / Math.max(1, results.count))

    property bool newTabButtonClicked: false
    property bool processingResultsAppeared: false
    property bool userTriedToDropAFileOntoPlot: false
    readonly property bool firstInteractionCase: !newTabButtonClicked && !processingResultsAppeared
                                                 && !userTriedToDropAFileOntoPlot

    // The page of tab `index`, or null.
    function pageAt(index) {
        return pages.count > 0 ? pages.itemAt(Math.min(index, pages.count - 1)) : null
    }

    // The results of a finished job (a path or a list of paths): the first
    // fills the last tab when that one is empty, the others open new tabs.
    function appendProcessingResults(resultPaths) {
        var list = []
        if (typeof resultPaths === "string") {
            list.push(resultPaths)
        } else if (resultPaths) {
            for (var i = 0; i < resultPaths.length; ++i)
                list.push(String(resultPaths[i]))
        }
        var paths = list.length > 0 ? resultsFilter.filter(list) : []
        if (paths.length > 0) {
            var last = results.count - 1
            if (last >= 0 && results.get(last) === "") {
                results.set(last, paths[0])
                if (paths.length > 1)
                    results.append(paths.slice(1))
            } else {
                results.append(paths)
            }
        }
        if (firstInteractionCase)
            processingResultsAppeared = true
    }

    // Files chosen or dropped on the page of `row`.
    function openFiles(row, paths) {
        if (paths.length === 0)
            return
        var list = []
        for (var i = 0; i < paths.length; ++i)
            list.push(String(paths[i]))
        if (results.get(row) === "") {
            results.set(row, list[0])
            if (list.length > 1)
                results.append(list.slice(1))
        } else {
            results.append(list)
        }
    }

    function closeTab(row) {
        results.remove(row)
    }

    Keys.forwardTo: [dropArea]

    Core.QmlUtils {
        id: utils
    }

    Plotting.ResultsFilterBuilder {
        id: filterBuilder
    }

    QtObject {
        id: internal

        // Built once: navigation files, events files, SBAS files.
        readonly property var filter: filterBuilder.addNavFilesFilter().addEventsFileFilter()
                                                   .addSbsFileFilter().buildCompositeFilter()
    }

    readonly property var resultsFilter: internal.filter

    // The file name of every row, in row order: each tab keeps what tells
    // its name from the others.
    property var tabNames: []

    function updateTabNames() {
        var names = []
        for (var i = 0; i < results.count; ++i)
            names.push(utils.fileName(results.get(i)))
        tabNames = names
    }

    Connections {
        target: results

        function onDataChanged() {
            root.updateTabNames()
        }
        function onRowsInserted() {
            root.updateTabNames()
        }
        function onRowsRemoved() {
            root.updateTabNames()
        }
        function onModelReset() {
            root.updateTabNames()
        }
    }

    Plotting.ProcessingResultsModel {
        id: results

        onCountChanged: {
            if (count === 0) {
                root.newTabButtonClicked = false
                root.processingResultsAppeared = false
                root.userTriedToDropAFileOntoPlot = false
                append("")
                return
            }
            tabBar.currentIndex = count - 1
        }

        Component.onCompleted: {
            if (count === 0)
                append("")
        }
    }

    QQC2.TabBar {
        id: tabBar

        width: root.width
        topPadding: 8
        leftPadding: 0
        rightPadding: 0
        spacing: -2

        background: Rectangle {
            color: Colors.lightGray
        }

        contentItem: ListView {
            id: tabList

            model: tabBar.contentModel
            orientation: ListView.Horizontal
            spacing: -2
            interactive: false
            clip: true
            // Always the last row; a click on a tab moves only the tab
            // bar's current index.
            currentIndex: count - 1
            highlightFollowsCurrentItem: false
            implicitHeight: 36
        }

        Repeater {
            model: results

            PlotControls.TabButton {
                readonly property string path: model.display

                objectName: "plotTab"
                width: root.tabWidth
                text: path !== "" ? utils.fileName(path)
                                  : root.firstInteractionCase ? qsTr("New plot") : qsTr("New file")
                toolTipText: path !== "" ? path : text
                otherNames: root.tabNames.filter(function(name, row) { return row !== index && name.length > 0 })
                showCloseButton: !(results.count === 1 && path === "")
                onClosed: root.closeTab(index)
            }
        }
    }

    Item {
        id: newTabArea

        // After the last tab (tabs overlap by 2 pixels).
        x: results.count * root.tabWidth - 2 * (results.count - 1)
        y: tabBar.topPadding
        width: newTabButton.implicitWidth
        height: tabList.height

        Controls.RoundedButton {
            id: newTabButton
            objectName: "newTabButton"

            anchors.centerIn: parent
            width: parent.height * 3 / 4
            height: width
            radius: width / 2
            bgColor: Colors.lightGray
            enabled: results.count <= root.maxTabsNum
            icon.source: ""
            onClicked: {
                if (root.firstInteractionCase)
                    root.newTabButtonClicked = true
                else
                    results.append("")
            }

            Image {
                anchors.centerIn: parent
                width: 16
                height: 16
                sourceSize: Qt.size(16, 16)
                source: Images.plusIcon
            }
        }

        MouseArea {
            id: disabledHover
            objectName: "newTabHover"
            anchors.fill: newTabButton
            visible: !newTabButton.enabled
            hoverEnabled: true
        }

        QQC2.ToolTip {
            id: newTabToolTip
            objectName: "newTabToolTip"
            visible: disabledHover.visible && disabledHover.containsMouse
            delay: 400
            text: qsTr("Only 10 new tabs can be opened simultaneously")

            contentItem: Text {
                text: newTabToolTip.text
                font: Fonts.caption
                color: Colors.white
            }

            background: Rectangle {
                radius: 4
                color: Colors.heavyGray
            }
        }
    }

    StackLayout {
        id: pageStack

        anchors.top: tabBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tabBar.currentIndex

        Repeater {
            id: pages

            model: results

            Item {
                id: page

                readonly property string path: model.display
                readonly property alias view: view
                readonly property alias fileSelectionArea: fileArea
                readonly property int row: index

                RuvAruzView {
                    id: view
                    anchors.fill: parent
                    plot.sourceFiles: page.path !== "" ? [page.path] : []
                }

                Rectangle {
                    anchors.fill: fileArea
                    visible: fileArea.visible
                    color: Colors.white
                    opacity: 0.7
                }

                FileSelectionArea {
                    id: fileArea

                    x: view.plot.x + 15
                    y: view.plot.y + 15
                    width: view.plot.width - 30
                    height: view.plot.height - 30
                    visible: page.path === "" && !root.firstInteractionCase && !dropArea.containsDrag
                    behaveAsButton: false
                    fileTypesList: [qsTr("POS"), qsTr("NMEA"), qsTr("RINEX"), qsTr("CSV"), qsTr("LLH")]
                    fileTypeDescriptionPairs: [[qsTr("Solution"), ".pos .nmea"],
                                               [qsTr("Timestamps"), "events.pos events.nmea"],
                                               [qsTr("Observation"), ".**O .obs"],
                                               [qsTr("Common RINEX"), ".rnx"],
                                               [qsTr("Vexal Trove project"), ".csv"],
                                               [qsTr("Solution"), ".LLH"]]
                    fileDialog: FileDialog {
                        fileMode: FileDialog.OpenFiles
                        nameFilters: [qsTr("All supported") + " (*.pos *.LLH *.nmea " + RINEX_OBS_FILTERS + " *.csv)",
                                      qsTr("Solution") + " (*.pos *.LLH *.nmea)",
                                      qsTr("Timestamps") + " (*.pos *.nmea)",
                                      "RINEX (" + RINEX_OBS_FILTERS + ")",
                                      qsTr("Vexal Trove project") + " (*.csv)",
                                      qsTr("All files") + " (*)"]
                    }
                    headerComponent: Row {
                        spacing: 4

                        Text {
                            text: qsTr("Drag & drop file(s) or")
                            font: Fonts.header
                            color: Colors.black
                        }

                        Controls.ClickableText {
                            text: qsTr("browse")
                            font.family: Fonts.header.family
                            font.weight: Fonts.header.weight
                            font.pixelSize: Fonts.header.pixelSize
                            font.underline: true
                            color: Colors.primaryBlue
                            onClicked: fileArea.onClicked()
                        }
                    }
                    onFilesSelected: root.openFiles(page.row, filePaths)
                }
            }
        }
    }

    BrowserDropArea {
        id: dropArea
        objectName: "browserDropArea"

        readonly property var currentPage: root.pageAt(tabBar.currentIndex)

        plot: currentPage ? currentPage.view.plot : null
        firstInteractionCase: root.firstInteractionCase
        x: isInLayerMode ? pageStack.x + 7 : 0
        y: isInLayerMode ? pageStack.y + 7 : 0
        width: isInLayerMode ? plot.width - 14 : root.width
        height: isInLayerMode ? plot.height - 14 : root.height
        z: 10

        onUserTriedToDrop: root.userTriedToDropAFileOntoPlot = true
        onDropped: {
            if (!currentPage)
                return
            if (isInLayerMode)
                currentPage.view.forwardDropEvent(drop)
            else
                currentPage.fileSelectionArea.forwardDropEvent(drop)
        }
    }
}
