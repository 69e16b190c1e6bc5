import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import UI 1.0 as UI
import VexalTesting 1.0

// The frame of the job tests: a main window of the program (its processing
// manager starts the real service factory), files of the test's own, the
// program's log and crash reports, and the user's hands: drops, clicks and
// typing.
TestCase {
    id: testCase

    when: windowShown

    property var mainWindow: null
    readonly property alias files: files
    readonly property alias log: log
    readonly property alias crashReports: crashReports
    readonly property string uofc: "relative/uofc_2007-324_nw1-nw2_1Hz/"

    TestFiles {
        id: files
    }

    TestLog {
        id: log
    }

    CrashReports {
        id: crashReports
    }

    // A main window as the program shows it, once its service factory runs.
    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        log.clear()
        mainWindow = component.createObject(null)
        verify(mainWindow !== null)
        tryVerify(function() { return mainWindow.visible && mainWindow.width > 0 }, 20000)
        tryVerify(function() { return log.texts("info").indexOf("ProcessingManager: Spawnery has started") >= 0 },
                  60000, "the service factory runs")
        return mainWindow
    }

    function closeWindow() {
        if (!mainWindow)
            return
        // Popups still open leave the modal stack first.
        var popups = ["detailedErrorPopup", "internalErrorPopup"]
        for (var i = 0; i < popups.length; ++i) {
            var popup = findChild(mainWindow, popups[i])
            if (popup && popup.visible)
                closePopup(popup)
        }
        if (UI.ModalWindowsTracker.topWindow === mainWindow.contentItem)
            UI.ModalWindowsTracker.pop()
        mainWindow.close()
        mainWindow.destroy()
        mainWindow = null
        wait(50)
    }

    function cleanup() {
        closeWindow()
    }

    function byName(name, parent) {
        var found = findChild(parent !== undefined ? parent : mainWindow.contentItem, name)
        verify(found !== null, "no item named " + name)
        return found
    }

    function page(name) {
        return byName(name)
    }

    // Paths dropped onto a selection area or a set view.
    function drop(target, paths) {
        verify(target !== null && target !== undefined, "nothing to drop onto")
        target.onDropped({ urls: paths.map(function(path) { return "file://" + path }) })
    }

    // The selection area shown by a loader of a panel.
    function area(parent, name) {
        var loader = byName(name, parent)
        tryVerify(function() { return loader.item !== null && loader.visible }, 20000, name + " is shown")
        return loader.item
    }

    // Clicks `item` as a user would: once it has settled where it is seen.
    // Content that grows or moves (a file's header read, a step opening or
    // closing above the item) moves it, and a layout moves it only when it
    // is next polished, which a loaded machine does late: a click sent
    // before lands where the item was. So the item is clicked once no layout
    // above it waits for a polish, no clipping ancestor cuts it off, it lies
    // within the view of its scrolling area (the side panel, a popup's page;
    // scrolled to it again each time the view stands still with the item out
    // of view) and it has stood still in the window over three looks.
    function click(item) {
        verify(item.visible, String(item) + " is visible")
        tryVerify(settled(item), 20000, String(item) + " settled in view")
        mouseClick(item)
    }

    function settled(item) {
        var last = null
        var looks = 0
        return function() {
            var ready = unclipped(item)
            for (var above = item; above && ready; above = above.parent)
                ready = !isPolishScheduled(above)
            // The nearest area that scrolls: its content is taller than it.
            var area = null
            for (var a = item.parent; a && !area; a = a.parent) {
                if (a.contentY !== undefined && a.contentItem !== undefined && a.contentHeight > a.height)
                    area = a
            }
            if (ready && area) {
                if (area.scrolling === true) {
                    ready = false
                } else {
                    var y = item.mapToItem(area.contentItem, 0, 0).y
                    if (y < area.contentY || y + item.height > area.contentY + area.height) {
                        area.contentY = Math.max(0, Math.min(y - 20, area.contentHeight - area.height))
                        ready = false
                    }
                }
            }
            var at = item.mapToItem(null, 0, 0)
            looks = ready && last && at.x === last.x && at.y === last.y ? looks + 1 : 0
            last = at
            return looks >= 2
        }
    }

    // True when no clipping ancestor other than a scrolling area (a step
    // still opening to its new height, say) cuts `item` off.
    function unclipped(item) {
        for (var clipper = item.parent; clipper; clipper = clipper.parent) {
            if (!clipper.clip || clipper.contentY !== undefined)
                continue
            var at = item.mapToItem(clipper, 0, 0)
            if (at.x < -0.5 || at.y < -0.5 || at.x + item.width > clipper.width + 0.5
                    || at.y + item.height > clipper.height + 0.5)
                return false
        }
        return true
    }

    // Keys go to the active window.
    function activate() {
        mainWindow.requestActivate()
        tryVerify(function() { return mainWindow.active }, 20000, "the window is active")
    }

    // Replaces the text of a field by typing.
    function typeInto(field, text) {
        activate()
        mouseClick(field)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_Delete)
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
        keyClick(Qt.Key_Tab)
    }

    // Opens a combo box and clicks its entry `index`.
    function choose(combo, index) {
        mouseClick(combo)
        tryVerify(function() { return combo.popup.opened }, 20000, "the list opens")
        var list = combo.popup.contentItem
        if (list.itemAtIndex === undefined)
            list = findListView(list)
        tryVerify(function() { return list.itemAtIndex(index) !== null }, 20000)
        mouseClick(list.itemAtIndex(index))
        tryVerify(function() { return !combo.popup.visible }, 20000)
        compare(combo.currentIndex, index)
    }

    function findListView(item) {
        if (item.itemAtIndex !== undefined)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findListView(item.children[i])
            if (found)
                return found
        }
        return null
    }

    function closePopup(popup) {
        popup.close()
        tryVerify(function() { return !popup.visible }, 20000)
    }

    // Scrolls the settings popup so that `item` is in view. The scroll is
    // animated: the item is clicked only once it has stopped moving.
    function bringIntoView(popup, item) {
        var area = findChild(popup.contentItem, "popupScrollable")
        var y = item.mapToItem(area.contentItem, 0, 0).y
        area.contentY = Math.max(0, Math.min(y - 40, area.contentHeight - area.height))
        tryVerify(inViewAndStill(item, area), 20000)
    }

    // A condition for tryVerify: `item` lies within `area`, whose animated
    // scroll has ended, and has not moved since the condition was last asked.
    function inViewAndStill(item, area) {
        var lastTop = NaN
        return function() {
            var top = item.mapToItem(area, 0, 0).y
            var still = top === lastTop && area.scrolling !== true
            lastTop = top
            return still && top >= 0 && top + item.height <= area.height
        }
    }

    function openSettings(panel) {
        click(byName("settingsButton", panel))
        var popup = panel.configPopupItem
        tryVerify(function() { return popup.opened }, 20000, "the settings open")
        return popup
    }

    // Lines of a text file without its comments.
    function dataLines(path) {
        return files.readText(path).split("\n").filter(function(line) {
            return line.length > 0 && line[0] !== "%"
        })
    }

    function tabTexts() {
        var tabBar = byName("plotBrowser").tabBar
        var texts = []
        for (var i = 0; i < tabBar.count; ++i)
            texts.push(tabBar.itemAt(i).text)
        return texts
    }

    // The message a finished job leaves over the plot area.
    function snackbar() {
        var browser = byName("plotBrowser")
        for (var i = 0; i < browser.resources.length; ++i) {
            if (browser.resources[i].objectName === "resultSnackbar")
                return browser.resources[i]
        }
        return null
    }

    function eventsWith(message) {
        return crashReports.events().filter(function(event) {
            return event.message !== undefined && event.message.message === message
        })
    }
}
