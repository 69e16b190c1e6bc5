import QtQuick 2.15
import QtTest 1.15

import UI 1.0 as UI
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0

// The main window of the program, loaded from the resources as the program
// loads it.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var mainWindow: null

    // A fresh window for every test.
    function init() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        mainWindow = component.createObject(null)
        verify(mainWindow !== null)
        tryVerify(function() { return mainWindow.visible && mainWindow.width > 0 })
    }

    function cleanup() {
        // The window leaves the modal stack with it (the stack keeps no
        // destroyed item).
        if (UI.ModalWindowsTracker.topWindow === mainWindow.contentItem)
            UI.ModalWindowsTracker.pop()
        mainWindow.close()
        mainWindow.destroy()
        mainWindow = null
    }

    // The first item of the window's tree whose type name begins with `type`.
    function find(item, type) {
        if (String(item).indexOf(type + "_QMLTYPE") === 0)
            return item
        var children = item.children || []
        for (var i = 0; i < children.length; ++i) {
            var found = find(children[i], type)
            if (found)
                return found
        }
        return null
    }

    function test_windowShell() {
        compare(mainWindow.title, "Vexal Studio 1.8")
        compare([mainWindow.width, mainWindow.height], [1152, 700])
        compare([mainWindow.minimumWidth, mainWindow.minimumHeight], [800, 600])
        compare(UI.ModalWindowsTracker.topWindow, mainWindow.contentItem,
                "the window is the bottom of the modal stack")
        // The manager is made once from "spawnery.json" beside the program and
        // handed to the processing panel.
        verify(mainWindow.processingManager !== null)
        verify(String(mainWindow.processingManager).indexOf("core::ProcessingManager") === 0,
               String(mainWindow.processingManager))
        compare(find(mainWindow.contentItem, "ProcessingPanel").manager, mainWindow.processingManager)
        verify(String(mainWindow.updateManager).indexOf("AutoUpdateManager") >= 0, String(mainWindow.updateManager))
        compare(mainWindow.updateManager.newVersion, "")
    }

    function test_sidePaneLimits() {
        var panel = find(mainWindow.contentItem, "ProcessingPanel")
        verify(panel !== null)
        compare(panel.width, 360)
        // The handle lies right of the pane.
        var y = mainWindow.height / 2
        mouseDrag(mainWindow.contentItem, panel.width + 1, y, -250, 0)
        compare(panel.width, 290, "never narrower than 290")
        mouseDrag(mainWindow.contentItem, panel.width + 1, y, 700, 0)
        compare(panel.width, mainWindow.width / 2, "never wider than half the window")
        mouseDrag(mainWindow.contentItem, panel.width + 1, y, 360 - panel.width, 0)
        compare(panel.width, 360)
    }

    function test_smallestSize() {
        mainWindow.width = 640
        mainWindow.height = 480
        tryCompare(mainWindow, "width", 800)
        tryCompare(mainWindow, "height", 600)
        mainWindow.width = 1152
        mainWindow.height = 700
        tryCompare(mainWindow, "width", 1152)
        tryCompare(mainWindow, "height", 700)
    }

    function test_dropAreaFollowsTheModalLayer() {
        var dropArea = Qt.createQmlObject("import qml.Studio.Controls 1.0; DropArea { width: 100; height: 100 }",
                                          mainWindow.contentItem)
        var popup = Qt.createQmlObject("import qml.Studio.Controls 1.0; ModalPopup { width: 200; height: 100 }",
                                       mainWindow.contentItem)
        verify(dropArea.enabled)
        popup.open()
        tryVerify(function() { return popup.opened })
        verify(!dropArea.enabled, "covered by a modal popup")
        popup.close()
        tryVerify(function() { return !popup.visible })
        verify(dropArea.enabled)
        popup.destroy()
        dropArea.destroy()
    }

    function test_resultsReachThePlotBrowser() {
        var panel = find(mainWindow.contentItem, "ProcessingPanel")
        var browser = find(mainWindow.contentItem, "PlotBrowserView")
        var tabBar = browser.tabBar
        compare(tabBar.count, 1)
        panel.processingFinished(["/jobs/rover.pos", "/jobs/rover_events.pos"])
        compare(tabBar.count, 2, "the first result fills the empty tab")
        compare(tabBar.itemAt(0).text, "rover.pos")
        compare(tabBar.itemAt(1).text, "rover_events.pos")
        panel.processingFinished("/jobs/static.pos")
        compare(tabBar.count, 3, "the current tab holds a result: a new tab")
        compare(tabBar.itemAt(2).text, "static.pos")
    }

    function test_resultSnackbar() {
        var panel = find(mainWindow.contentItem, "ProcessingPanel")
        var browser = find(mainWindow.contentItem, "PlotBrowserView")
        var snackbar = null
        for (var i = 0; i < browser.resources.length; ++i) {
            if (String(browser.resources[i]).indexOf("ProcessingResultSnackbar") === 0)
                snackbar = browser.resources[i]
        }
        verify(snackbar !== null)

        panel.processingFinishedWithMessage(["/jobs/points.csv"], "", ProcessingResultSnackbar.Success)
        wait(50)
        verify(!snackbar.visible, "no message, no snackbar")

        panel.processingFinishedWithMessage(["/jobs/points_corrected.csv"], "8 points out of 10 were averaged",
                                            ProcessingResultSnackbar.Warning)
        tryVerify(function() { return snackbar.opened })
        compare(snackbar.text, "8 points out of 10 were averaged")
        compare(snackbar.status, ProcessingResultSnackbar.Warning)
        // Over the plots, 11 below the browser's tab bar.
        compare(snackbar.x, 13.5)
        compare(snackbar.y, browser.tabBar.y + browser.tabBar.height + 11)
        compare(browser.tabBar.itemAt(browser.tabBar.count - 1).text, "points_corrected.csv")

        mouseClick(mainWindow.contentItem, 100, 400)
        verify(snackbar.visible, "a click elsewhere does not close it")
        panel.processingStarted()
        tryVerify(function() { return !snackbar.visible }, 10000, "a new job closes the snackbar")
    }

    function test_keysDoNothingWithoutControl() {
        mainWindow.requestActivate()
        tryVerify(function() { return mainWindow.active })
        keyClick(Qt.Key_Q)
        wait(50)
        verify(mainWindow.visible)
    }
}
