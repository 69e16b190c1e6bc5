import QtQuick 2.15
import QtTest 1.15

import Plotting 1.0 as Plotting

// Controls show their whole text at the window's smallest size and on a
// 1920x1080 screen: the settings popup's elevation mask and interval boxes,
// the Stop & Go quality boxes on their card and the status line under a
// plot. Every control of every page can be reached at the window's first
// size and at its smallest. The checks compare what a text needs with the
// room it has, never pixels of a font.
JobTestCase {
    id: testCase
    name: "WindowFit"

    function initTestCase() {
        if (files.dataPath(uofc + "nw2_3240.07o") === "")
            skip("the UofC files are not in the data folder")
    }

    function resize(width, height) {
        mainWindow.width = width
        mainWindow.height = height
        tryCompare(mainWindow, "width", width)
        tryCompare(mainWindow, "height", height)
    }

    // The text input inside a box with a unit caption.
    function textInput(item) {
        if (item.cursorPosition !== undefined && item.contentWidth !== undefined)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = textInput(item.children[i])
            if (found)
                return found
        }
        return null
    }

    // Every entry of an editable box fits its field without scrolling.
    function verifyEntriesFit(box, tag) {
        var input = textInput(box.contentItem)
        verify(input !== null)
        var entries = box.model.concat([box.editText])
        var kept = box.editText
        for (var i = 0; i < entries.length; ++i) {
            box.editText = entries[i]
            compare(input.text, String(entries[i]))
            // The popup's layout follows a new width on its next polish.
            tryVerify(function() { return input.contentWidth + 1 <= input.width - input.leftPadding - input.rightPadding },
                      5000, tag + ": \"" + entries[i] + "\" needs " + input.contentWidth + " of "
                      + (input.width - input.leftPadding - input.rightPadding))
        }
        box.editText = kept
    }

    // `item` lies within `frame` (its right edge at most `margin` short of
    // the frame's; layouts settle on their next polish).
    function verifyInside(item, frame, margin, tag) {
        var inside = function() {
            var left = item.mapToItem(frame, 0, 0).x
            return left >= 0 && item.mapToItem(frame, item.width, 0).x <= frame.width - margin
        }
        tryVerify(inside, 5000, tag + ": " + item.mapToItem(frame, 0, 0).x.toFixed(1) + ".."
                  + item.mapToItem(frame, item.width, 0).x.toFixed(1) + " in a frame of " + frame.width)
    }

    // `control` brought into the view of `scroll` (when it scrolls) lies
    // within the window and within that view.
    function verifyOnScreen(control, scroll, tag) {
        var inView = function() {
            var top = control.mapToItem(scroll, 0, 0)
            var corner = control.mapToItem(null, control.width, control.height)
            var origin = control.mapToItem(null, 0, 0)
            return top.y >= -0.5 && top.y + control.height <= scroll.height + 0.5 && origin.x >= -0.5
                    && origin.y >= -0.5 && corner.x <= mainWindow.width + 0.5 && corner.y <= mainWindow.height + 0.5
        }
        // Scrolled to it again whenever the view stands still with it out of
        // view (a layout may still move it).
        var scrolledInView = function() {
            if (inView())
                return true
            if (scroll.scrolling !== true && scroll.contentHeight > scroll.height) {
                var y = control.mapToItem(scroll.contentItem, 0, 0).y
                scroll.contentY = Math.max(0, Math.min(y - 20, scroll.contentHeight - scroll.height))
            }
            return false
        }
        tryVerify(scrolledInView, 5000, tag + ": " + String(control) + " \"" + control.objectName + "\" at "
                  + JSON.stringify(control.mapToItem(null, 0, 0)) + " size " + control.width + " x " + control.height
                  + " in a window of " + mainWindow.width + " x " + mainWindow.height + ", view at " + scroll.contentY
                  + " of " + scroll.contentHeight + " (" + scroll.height + " high)")
    }

    // The controls of a page that are shown: buttons and links (they can be
    // clicked), text fields and combo boxes.
    function controlsOf(item, list) {
        if (!item.visible || item.opacity === 0)
            return list
        var control = item.clicked !== undefined || item.cursorPosition !== undefined
                || (item.popup !== undefined && item.currentIndex !== undefined)
        if (control && item.width > 0 && item.height > 0)
            list.push(item)
        for (var i = 0; i < item.children.length; ++i)
            controlsOf(item.children[i], list)
        return list
    }

    // Every page with its inputs set (two navigation files where a page takes
    // them), at the window's first size and at its smallest: each control
    // lies within the side panel's width and its scrolled content; a page
    // taller than the panel shows its scroll bar, and the mouse wheel brings
    // the start button into the window.
    function test_everyControlOfEveryPageIsReachable_data() {
        return [ { tag: "first size", width: 1152, height: 700 },
                 { tag: "smallest window", width: 800, height: 600 } ]
    }

    function test_everyControlOfEveryPageIsReachable(data) {
        var folder = "reach" + data.width
        var rover = files.copyFile(files.dataPath(uofc + "nw2_3240.07o"), folder + "/nw2_3240.07o")
        var base = files.copyFile(files.dataPath(uofc + "nw1_3240.07o"), folder + "/nw1_3240.07o")
        var navigation = [files.copyFile(files.dataPath(uofc + "nw1_3240.07n"), folder + "/nw1_3240.07n"),
                          files.copyFile(files.dataPath(uofc + "nw2_3240.07n"), folder + "/nw2_3240.07n")]
        openWindow()
        resize(data.width, data.height)
        var scroll = byName("pageScrollArea")
        var pages = ["kinematicPage", "staticPage", "dronePage", "stopAndGoPage", "converterPage"]
        var inputs = { roverArea: [rover], baseArea: [base], navArea: navigation, converterArea: [rover] }
        for (var p = 0; p < pages.length; ++p) {
            choose(byName("processingSelector"), p)
            var panel = page(pages[p])
            for (var name in inputs) {
                var loader = findChild(panel, name)
                if (loader && loader.visible && loader.item)
                    drop(loader.item, inputs[name])
            }
            scroll.contentY = 0
            // The views of the files come as their files are read, and the
            // layouts follow on their next polish.
            var outside = []
            var allInside = function() {
                var controls = controlsOf(panel, [])
                // A page without its service has its settings and its
                // disabled start button.
                var fewest = panel.unavailableReason !== undefined && panel.unavailableReason.length > 0 ? 2 : 4
                outside = controls.length >= fewest ? [] : [controls.length + " controls"]
                for (var c = 0; c < controls.length; ++c) {
                    var control = controls[c]
                    var at = control.mapToItem(scroll.contentItem, 0, 0)
                    if (at.x < -0.5 || at.x + control.width > scroll.width + 0.5 || at.y < -0.5
                            || at.y + control.height > scroll.contentHeight + 0.5) {
                        outside.push(String(control) + " \"" + control.objectName + "\" at " + at.x.toFixed(1) + ", "
                                     + at.y.toFixed(1) + " size " + control.width.toFixed(1) + " x "
                                     + control.height.toFixed(1))
                    }
                }
                return outside.length === 0
            }
            tryVerify(allInside, 10000, pages[p] + " in a panel " + scroll.width + " wide, content "
                      + scroll.contentHeight + " high: " + outside.join("; "))
            // Each control, scrolled to, lies on the screen: inside the
            // window and the panel's view.
            var controls = controlsOf(panel, [])
            for (var k = 0; k < controls.length; ++k)
                verifyOnScreen(controls[k], scroll, pages[p])
            scroll.contentY = 0
            var start = findChild(panel, "startButton")
            if (scroll.contentHeight <= scroll.height)
                continue
            var bar = scroll.verticalScrollBar
            tryVerify(function() { return bar.visible && bar.contentItem.opacity === 1 }, 5000,
                      pages[p] + ": the scroll bar shows (" + bar.visible + ", " + bar.contentItem.opacity + ")")
            if (!start || !start.visible)
                continue
            var inWindow = function() {
                var top = start.mapToItem(mainWindow.contentItem, 0, 0).y
                return top >= 0 && top + start.height <= mainWindow.height
            }
            for (var turns = 0; turns < 50 && !inWindow(); ++turns) {
                mouseWheel(scroll, scroll.width / 2, scroll.height / 2, 0, -120)
                wait(20)
            }
            tryVerify(inWindow, 5000, pages[p] + ": the wheel brings the start button into the window")
        }
    }

    // Once rover, base and navigation are set, the start button is in the
    // window without the user scrolling: at the first size the kinematic,
    // static and Stop & Go pages need no scrolling at all, the drone page
    // (its steps and MRK choice above) scrolls itself to the button; at the
    // smallest window every page does.
    function test_processShowsOnceTheInputsAreSet_data() {
        return [ { tag: "kinematic, first size", width: 1152, height: 700, index: 0, still: true },
                 { tag: "static, first size", width: 1152, height: 700, index: 1, still: true },
                 { tag: "drone, first size", width: 1152, height: 700, index: 2, still: false },
                 { tag: "Stop & Go, first size", width: 1152, height: 700, index: 3, still: true },
                 { tag: "kinematic, smallest window", width: 800, height: 600, index: 0, still: false },
                 { tag: "drone, smallest window", width: 800, height: 600, index: 2, still: false } ]
    }

    function test_processShowsOnceTheInputsAreSet(data) {
        var folder = "process" + data.index + "_" + data.width
        var rover = files.copyFile(files.dataPath(uofc + "nw2_3240.07o"), folder + "/nw2_3240.07o")
        var base = files.copyFile(files.dataPath(uofc + "nw1_3240.07o"), folder + "/nw1_3240.07o")
        var navigation = files.copyFile(files.dataPath(uofc + "nw1_3240.07n"), folder + "/nw1_3240.07n")
        openWindow()
        resize(data.width, data.height)
        var pages = ["kinematicPage", "staticPage", "dronePage", "stopAndGoPage"]
        choose(byName("processingSelector"), data.index)
        var panel = page(pages[data.index])
        if (panel.processingStep !== undefined) {
            tryCompare(panel.processingStep, "state", "active")
            panel = panel.processingStep.item
        }
        var scroll = byName("pageScrollArea")
        scroll.contentY = 0
        drop(area(panel, "roverArea"), [rover])
        drop(area(panel, "baseArea"), [base])
        drop(area(panel, "navArea"), [navigation])
        var start = byName("startButton", panel)
        tryVerify(function() { return start.enabled }, 30000, "the inputs are set")
        // The files' views come as their files are read.
        var shown = function() {
            var top = start.mapToItem(scroll, 0, 0).y
            var bottom = start.mapToItem(mainWindow.contentItem, 0, start.height).y
            return top >= 0 && top + start.height <= scroll.height && bottom <= mainWindow.height && scroll.scrolling !== true
        }
        tryVerify(shown, 10000, "the start button in view: " + start.mapToItem(scroll, 0, 0).y + " of " + scroll.height)
        if (data.still)
            compare(scroll.contentY, 0, "no scrolling needed")
        choose(byName("processingSelector"), 0)
    }

    // At the smallest window the plot of a result keeps its controls in the
    // window: the tabs and the new-tab button, the buttons on its right and
    // the selectors below it.
    function test_plotControlsLieInTheSmallestWindow() {
        var epochs = []
        for (var i = 0; i < 60; ++i) {
            epochs.push({ time: "2007-11-20 18:50:" + (i < 10 ? "0" : "") + i, latitude: 51.0794,
                          longitude: -114.1328, height: 1116.6, quality: i < 20 ? 1 : (i < 40 ? 2 : 5) })
        }
        var solution = files.writeSolution("plot800/nw2_3240.pos", epochs)
        openWindow()
        resize(800, 600)
        byName("processingPanel").processingFinished([solution])
        var browser = byName("plotBrowser")
        var view = browser.pageAt(0).view
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        var items = [browser.tabBar.itemAt(0), browser.newTabButton]
        var panels = [view.verticalPanel, view.horizontalPanel]
        for (var p = 0; p < panels.length; ++p)
            items = items.concat(controlsOf(panels[p], []))
        verify(items.length >= 6, items.length + " controls")
        for (var k = 0; k < items.length; ++k) {
            var item = items[k]
            var inside = function() {
                var origin = item.mapToItem(null, 0, 0)
                var corner = item.mapToItem(null, item.width, item.height)
                return origin.x >= -0.5 && origin.y >= -0.5 && corner.x <= mainWindow.width + 0.5
                        && corner.y <= mainWindow.height + 0.5
            }
            tryVerify(inside, 5000, String(item) + " \"" + item.objectName + "\" at "
                      + JSON.stringify(item.mapToItem(null, 0, 0)) + " size " + item.width + " x " + item.height)
        }
    }

    function test_controlsShowTheirWholeText_data() {
        return [ { tag: "smallest window", width: 800, height: 600 },
                 { tag: "1920x1080", width: 1920, height: 1080 } ]
    }

    function test_controlsShowTheirWholeText(data) {
        var rover = files.copyFile(files.dataPath(uofc + "nw2_3240.07o"), data.width + "/nw2_3240.07o")
        var epochs = []
        for (var i = 0; i < 60; ++i) {
            epochs.push({ time: "2007-11-20 18:50:" + (i < 10 ? "0" : "") + i, latitude: 51.0794,
                          longitude: -114.1328, height: 1116.6, quality: i < 20 ? 1 : (i < 40 ? 2 : 5) })
        }
        // With its base position, as corvane writes it: the status line
        // then states a baseline too.
        var written = files.writeSolution(data.width + "/nw2_3240.pos", epochs)
        var solution = files.writeText(data.width + "/nw2_3240.pos",
                                       "% ref pos   :  51.079428128 -114.132860964  1116.6170\n" + files.readText(written))
        openWindow()
        resize(data.width, data.height)

        // The settings popup of a page with a rover.
        choose(byName("processingSelector"), 0)  // the page shown last may be another
        var panel = page("kinematicPage")
        // A page may still hold the rover of an earlier window.
        if (byName("roverArea", panel).active)
            drop(area(panel, "roverArea"), [rover])
        tryVerify(function() { return byName("settingsButton", panel).enabled }, 20000)
        var popup = openSettings(panel)
        var elevation = byName("elevationMaskBox", popup.contentItem)
        compare(elevation.editText, "15")
        verifyEntriesFit(elevation, "elevation mask")
        var interval = byName("intervalCombo", popup.contentItem)
        verifyEntriesFit(interval, "interval")
        var scrollable = byName("popupScrollable", popup.contentItem)
        verifyInside(interval, scrollable, 0, "interval box")
        closePopup(popup)

        // The same interval box in the conversion settings.
        choose(byName("processingSelector"), 4)
        var converter = page("converterPage")
        if (byName("converterArea", converter).active)
            drop(area(converter, "converterArea"), [rover])
        tryVerify(function() { return byName("settingsButton", converter).enabled }, 20000)
        popup = openSettings(converter)
        interval = byName("intervalCombo", popup.contentItem)
        verifyEntriesFit(interval, "conversion interval")
        verifyInside(interval, byName("popupScrollable", popup.contentItem), 0, "conversion interval box")
        closePopup(popup)

        // The status line under the plot of a result with all three
        // qualities.
        byName("processingPanel").processingFinished([solution])
        var statusBar = byName("statusBar")
        var plot = statusBar.plot
        tryCompare(plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        tryVerify(function() { return statusBar.children.length > 0 && byName("qualitySINGLE", statusBar).visible },
                  20000)
        var groups = ["timeRange", "baseline", "qualityFIX", "qualityFLOAT", "qualitySINGLE"]
        for (var g = 0; g < groups.length; ++g) {
            var group = byName(groups[g], statusBar)
            verify(group.visible, groups[g])
            verifyInside(group, statusBar, 0, groups[g])
            verify(group.mapToItem(statusBar, 0, group.height).y <= statusBar.height, groups[g] + " below the line")
        }
        compare(byName("qualitySINGLE", statusBar).text, "SINGLE:33.3%(20)")
        verify(statusBar.mapToItem(mainWindow.contentItem, statusBar.width, 0).x <= mainWindow.width)

        // The quality boxes on the Stop & Go card.
        choose(byName("processingSelector"), 3)
        var stopAndGo = page("stopAndGoPage")
        if (stopAndGo.processingStep.state !== "skipped")
            click(byName("skipLink", stopAndGo.processingStep))
        tryCompare(stopAndGo.averagingStep, "state", "active")
        var averaging = stopAndGo.averagingStep.item
        if (byName("csvArea", averaging).active) {
            drop(area(averaging, "csvArea"), [files.writeText(data.width + "/points.csv",
                "Name,Antenna height,Averaging start,Averaging end\n"
                + "P0,0,2025-01-01 10:20:00 UTC+03:00,2025-01-01 10:20:10 UTC+03:00\n")])
        }
        var card = byName("csvView", averaging)
        tryVerify(function() { return card.item !== null && card.item.visible && card.item.width > 0 }, 20000)
        var names = ["qualityFIX", "qualityFLOAT", "qualitySINGLE"]
        for (var n = 0; n < names.length; ++n) {
            var box = byName(names[n], card.item)
            verify(box.contentItem.implicitWidth <= box.availableWidth + 0.5, names[n] + " shows its label")
            verifyInside(box, card.item, 13, names[n])
        }
    }
}
