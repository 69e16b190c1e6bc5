import QtQuick 2.15
import QtTest 1.15

import Plotting 1.0 as Plotting
import UI 1.0 as UI
import VexalTesting 1.0
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0 as Controls
import qml.Studio.Style 1.0

// The plot browser over real plot items: tabs follow the results model,
// a solution written by the engine opens in a tab and is drawn.
Item {
    id: root
    width: 1000
    height: 700

TestCase {
    id: testCase
    name: "PlotBrowser"
    when: windowShown

    property var browser: null
    property string square: ""
    property string emptyEvents: ""

    TestFiles {
        id: files
    }

    TestLog {
        id: log
    }

    ExternalDrag {
        id: externalDrag
    }

    Plotting.PlotUtils {
        id: plotUtils
    }

    Component {
        id: browserComponent
        PlotBrowserView {
            width: root.width
            height: root.height
        }
    }

    // A 100 m square walked at 1 Hz around 35° N 139° E: 100 fixed, 10 float
    // (epochs 5 to 14) and 3 single (epochs 40 to 42) solutions.
    function writeSquare(name) {
        var metresPerDegreeLat = 110950.0
        var metresPerDegreeLon = 91288.0
        var corners = [[0, 0], [0, 100], [100, 100], [100, 0]]  // north, east
        var epochs = []
        for (var i = 0; i < 113; ++i) {
            var side = Math.floor(i / 28) % 4
            var along = (i % 28) / 28
            var a = corners[side], b = corners[(side + 1) % 4]
            if (i === 112) { along = 0; a = corners[0] }
            var north = a[0] + (b[0] - a[0]) * along
            var east = a[1] + (b[1] - a[1]) * along
            var quality = (i >= 5 && i <= 14) ? 2 : (i >= 40 && i <= 42) ? 5 : 1
            var seconds = i % 60, minutes = Math.floor(i / 60)
            epochs.push({
                time: "2021-06-01 10:" + (minutes < 10 ? "0" : "") + minutes + ":" + (seconds < 10 ? "0" : "") + seconds,
                latitude: 35 + north / metresPerDegreeLat,
                longitude: 139 + east / metresPerDegreeLon,
                height: 50,
                quality: quality
            })
        }
        return files.writeSolution(name, epochs)
    }

    function tabTexts() {
        var texts = []
        for (var i = 0; i < browser.tabBar.count; ++i)
            texts.push(browser.tabBar.itemAt(i).text)
        return texts
    }

    function rows() {
        var list = []
        for (var i = 0; i < browser.resultsModel.count; ++i)
            list.push(browser.resultsModel.get(i))
        return list
    }

    function byName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var children = item.children
        for (var i = 0; i < children.length; ++i) {
            var found = byName(children[i], name)
            if (found)
                return found
        }
        return null
    }

    function initTestCase() {
        square = writeSquare("square.pos")
        verify(square !== "")
        emptyEvents = files.writeText("rover_events.pos", "% program   : Vexal Studio\n% events\n\n")
        verify(emptyEvents !== "")
        // The test's window is the bottom modal layer, as the main window is.
        UI.ModalWindowsTracker.push(root)
    }

    function cleanupTestCase() {
        UI.ModalWindowsTracker.pop()
    }

    function cleanup() {
        externalDrag.leave()
        keyRelease(Qt.Key_Shift)
    }

    function init() {
        browser = createTemporaryObject(browserComponent, root)
        verify(browser)
        log.clear()
    }

    function test_results_data() {
        return [
            { tag: "filtered away: no tab, first interaction over", start: [], results: ["/j/base.21N", "/j/x.sbs"],
              current: 0, rows: [""], currentAfter: 0, labels: ["New file"] },
            { tag: "empty last tab filled, others new, last current", start: [], results: ["/j/a.pos", "/j/b.pos"],
              current: 0, rows: ["/j/a.pos", "/j/b.pos"], currentAfter: 1, labels: ["a.pos", "b.pos"] },
            { tag: "second empty, first shown: filled, first stays", start: ["/j/a.pos", ""], results: ["/j/c.pos"],
              current: 0, rows: ["/j/a.pos", "/j/c.pos"], currentAfter: 0, labels: ["a.pos", "c.pos"] },
            { tag: "empty shown, file last: new tab", start: ["", "/j/a.pos"], results: ["/j/c.pos"],
              current: 0, rows: ["", "/j/a.pos", "/j/c.pos"], currentAfter: 2, labels: ["New file", "a.pos", "c.pos"] },
            { tag: "an empty text gives a tab without a file", start: ["/j/a.pos"], results: [""],
              current: 0, rows: ["/j/a.pos", ""], currentAfter: 1, labels: ["a.pos", "New file"] },
            { tag: "a single path counts as a list", start: [], results: "/j/a.pos",
              current: 0, rows: ["/j/a.pos"], currentAfter: 0, labels: ["a.pos"] },
            { tag: "an events file without events opens no tab", start: [], results: ["/j/a.pos", "@emptyEvents"],
              current: 0, rows: ["/j/a.pos"], currentAfter: 0, labels: ["a.pos"] }
        ]
    }

    function test_results(data) {
        var model = browser.resultsModel
        compare(tabTexts(), ["New plot"], "first interaction")
        for (var i = 0; i < data.start.length; ++i) {
            if (i === 0)
                model.set(0, data.start[0])
            else
                model.append(data.start[i])
        }
        browser.tabBar.currentIndex = data.current
        var results = Array.isArray(data.results)
                ? data.results.map(function(path) { return path === "@emptyEvents" ? emptyEvents : path })
                : data.results
        browser.appendProcessingResults(results)
        verify(!browser.firstInteractionCase)
        compare(rows(), data.rows)
        compare(browser.tabBar.currentIndex, data.currentAfter)
        compare(tabTexts(), data.labels)
        // Tab index = row: exactly the current row's tab is drawn as current.
        for (var t = 0; t < browser.tabBar.count; ++t)
            compare(browser.tabBar.itemAt(t).isCurrentTab, t === data.currentAfter, "tab " + t)
    }

    // Reruns of one rover (and another rover's result) in the plot pane of the main
    // window at its first size (1152 wide, panel 360) and its smallest (800,
    // panel 360), and with the panel at its narrowest: every tab shows a name
    // of its own with the end that tells reruns apart, and the tab's tool tip
    // gives the file's full path.
    function test_tabsKeepTheEndsOfTheirNames_data() {
        return [ { tag: "five results, first window size", width: 1152 - 360, results: 5, otherRover: false },
                 { tag: "five results, smallest window", width: 800 - 360, results: 5, otherRover: false },
                 { tag: "seven results, narrowest panel", width: 1152 - 290, results: 7, otherRover: true } ]
    }

    function test_tabsKeepTheEndsOfTheirNames(data) {
        browser.width = data.width
        var paths = ["/survey/day1/nw2_3240.pos"]
        for (var k = 1; k < data.results - (data.otherRover ? 1 : 0); ++k)
            paths.push("/survey/day1/nw2_3240_" + k + ".pos")
        if (data.otherRover)
            paths.push("/survey/day1/nw1_3240.pos")
        browser.appendProcessingResults(paths)
        compare(browser.tabBar.count, data.results)
        var shown = []
        for (var t = 0; t < data.results; ++t) {
            var tab = browser.tabBar.itemAt(t)
            var text = tab.shownText
            verify(!tab.label.truncated, text + " fits its tab")
            verify(shown.indexOf(text) < 0, text + " shown twice: " + shown.join(", "))
            var tail = t === 0 || paths[t].indexOf("nw1") >= 0 ? "0.pos" : "_" + t + ".pos"
            verify(text.length > tail.length && text.substr(text.length - tail.length) === tail, text + " keeps " + tail)
            shown.push(text)
            compare(tab.toolTipText, paths[t])
        }
        verify(shown.some(function(text) { return text.indexOf("\u2026") >= 0 }), "the names are elided: " + shown.join(", "))
        // The tabs are laid out at the next frame: the cursor is kept on the
        // tab's current place until the tool tip's delay has run out.
        waitForRendering(browser)
        var hovered = browser.tabBar.itemAt(2)
        tryVerify(function() {
            mouseMove(hovered, hovered.width / 3, hovered.height / 2)
            return hovered.toolTip.visible
        }, 10000)
        compare(hovered.toolTip.contentItem.text, paths[2])
        mouseMove(root, root.width - 5, root.height - 5)
        tryVerify(function() { return !hovered.toolTip.visible })
    }

    // Names that tell results apart only by a piece between a shared
    // beginning and end, or by their end: each tab shows a name of its own,
    // keeping that piece and the extension while the tab has room for them
    // (a tab of 100 or more); two tabs at the window's first size, ten
    // there, and at the smallest window (800, the side panel at 360) two
    // and four, six with the panel at its widest.
    function test_tabsTellNamesApart_data() {
        var rovers = ["KRVR0200.pos", "KREF0200.pos"]
        var points = ["points_corrected.csv", "points2_corrected.csv"]
        var reruns = ["nw2_3240.pos", "nw2_3240_3.pos"]
        var stations = ["nw1_3240.pos", "nw2_3240.pos"]
        var ten = []
        for (var k = 0; k < 5; ++k) {
            ten.push("KRVR0200" + (k > 0 ? "_" + k : "") + ".pos")
            ten.push("KREF0200" + (k > 0 ? "_" + k : "") + ".pos")
        }
        return [
            { tag: "rover and tripod, first size", width: 1152 - 360, names: rovers },
            { tag: "two points tables, first size", width: 1152 - 360, names: points },
            { tag: "a rerun, first size", width: 1152 - 360, names: reruns },
            { tag: "two stations, first size", width: 1152 - 360, names: stations },
            { tag: "ten tabs, first size", width: 1152 - 360, names: ten },
            { tag: "rover and tripod, smallest window", width: 800 - 360, names: rovers },
            { tag: "two points tables, smallest window", width: 800 - 360, names: points },
            { tag: "four, smallest window", width: 800 - 360, names: rovers.concat(points) },
            { tag: "six, smallest window, widest panel", width: 800 - 400, names: ten.slice(0, 4).concat(points) },
        ]
    }

    function test_tabsTellNamesApart(data) {
        browser.width = data.width
        browser.appendProcessingResults(data.names.map(function(name) { return "/survey/day/" + name }))
        compare(browser.tabBar.count, data.names.length)
        var shown = []
        for (var t = 0; t < data.names.length; ++t) {
            var tab = browser.tabBar.itemAt(t)
            var text = tab.shownText
            verify(!tab.label.truncated, text + " fits its tab")
            verify(shown.indexOf(text) < 0, text + " shown twice: " + shown.concat([text]).join(", "))
            shown.push(text)
            var extension = data.names[t].substring(data.names[t].lastIndexOf("."))
            if (tab.width >= 100)
                verify(text.substr(text.length - extension.length) === extension, text + " keeps " + extension)
            compare(tab.toolTipText, "/survey/day/" + data.names[t])
        }
        // The pieces that differ stay whole in a tab of 100 or more (a
        // narrower one shows what fits of them, its own all the same).
        for (var p = 0; p < data.names.length && browser.tabBar.itemAt(0).width >= 100; ++p) {
            var name = data.names[p]
            var piece = name.indexOf("KRVR") === 0 ? "VR" : name.indexOf("KREF") === 0 ? "EF"
                      : name.indexOf("points2") === 0 ? "2" : ""
            if (piece.length > 0)
                verify(shown[p].indexOf(piece) >= 0, shown[p] + " keeps " + piece + " of " + name)
        }
    }

    function test_closingTheOnlyFileTabLeavesANewPlot() {
        browser.appendProcessingResults(["/j/a.pos"])
        compare(tabTexts(), ["a.pos"])
        verify(browser.tabBar.itemAt(0).showCloseButton)
        browser.tabBar.itemAt(0).closed()
        compare(rows(), [""])
        compare(tabTexts(), ["New plot"])
        verify(browser.firstInteractionCase)
        verify(!browser.tabBar.itemAt(0).showCloseButton, "the only empty tab has no close button")
    }

    function test_newTabButton() {
        var button = browser.newTabButton
        var area = browser.pageAt(0).fileSelectionArea
        verify(!area.visible, "no file area in the first interaction")
        mouseClick(button)
        compare(rows(), [""], "first interaction: only the label changes")
        compare(tabTexts(), ["New file"])
        verify(area.visible)
        for (var i = 0; i < 10; ++i)
            mouseClick(button)
        compare(browser.resultsModel.count, 11)
        compare(browser.tabBar.currentIndex, 10)
        verify(!button.enabled)
        // The tab bar lays out its eleven tabs (and moves the button) at the
        // next frame: wait for it, and keep the cursor on the button's
        // current place until the tool tip's delay has run out.
        waitForRendering(browser)
        mouseMove(button, 1, 1)
        var tip = browser.newTabToolTip
        tryVerify(function() {
            mouseMove(button, button.width / 2, button.height / 2)
            return tip.visible
        }, 10000)
        compare(tip.text, "Only 10 new tabs can be opened simultaneously")
        browser.appendProcessingResults(["/j/a.pos", "/j/b.pos"])
        compare(browser.resultsModel.count, 12, "results still open tabs (the first fills the empty last one)")
        compare(browser.tabBar.currentIndex, 11)
    }

    // Panels and progress of a page: [horizontal, vertical, progress].
    function pageParts(view) {
        return [byName(view, "horizontalPanel").visible, byName(view, "verticalPanel").visible,
                byName(view, "progressBar").visible]
    }

    function test_solutionTab() {
        compare(pageParts(browser.pageAt(0).view), [false, false, false], "before the first file")
        browser.appendProcessingResults([square])
        compare(tabTexts(), ["square.pos"])
        var page = browser.pageAt(0)
        var plot = page.view.plot
        compare(plot.plotState, Plotting.RuvAruz.Loading)
        compare(pageParts(page.view), [false, false, true], "while loading")
        tryCompare(plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        compare(pageParts(page.view), [true, true, false], "ready")
        verify(byName(page.view, "horizontalPanel").visible)
        verify(byName(page.view, "verticalPanel").visible)
        verify(!byName(page.view, "progressBar").visible)
        verify(!page.fileSelectionArea.visible)

        var statusBar = byName(page.view, "statusBar")
        compare(byName(statusBar, "qualityFIX").text, "FIX:88.5%(100)")
        compare(byName(statusBar, "qualityFLOAT").text, "FLOAT:8.8%(10)")
        compare(byName(statusBar, "qualitySINGLE").text, "SINGLE:2.7%(3)")
        verify(byName(statusBar, "timeRange").visible)

        var types = byName(page.view, "typeComboBox")
        compare(types.currentText, "Ground track")
        compare(page.view.currentPlotType, Plotting.PlotParams.PlotType.GroundTrack)
        var layers = byName(page.view, "solutionLayerSelector")
        verify(layers.visible)
        compare(layers.displayText, "Layers: 1")

        // The square is drawn: fix-coloured pixels in the plot.
        waitForRendering(plot)
        var image = grabImage(plot)
        var fix = plot.palette.markColorSet1.mark2
        var near = function(x, y) {
            return Math.abs(image.red(x, y) - fix.r * 255) < 40 && Math.abs(image.green(x, y) - fix.g * 255) < 40
                    && Math.abs(image.blue(x, y) - fix.b * 255) < 40
        }
        var found = 0, left = plot.width, right = 0, top = plot.height, bottom = 0
        for (var y = 0; y < plot.height; ++y) {
            for (var x = 0; x < plot.width; ++x) {
                if (near(x, y)) {
                    ++found
                    left = Math.min(left, x); right = Math.max(right, x)
                    top = Math.min(top, y); bottom = Math.max(bottom, y)
                }
            }
        }
        // The fixed marks of the square, over most of the plot.
        verify(found > 200, found + " fix-coloured pixels")
        verify(bottom - top > plot.height * 0.6, "height " + (bottom - top))
        verify(right - left > plot.width * 0.4, "width " + (right - left))
        compare(log.texts("warning"), [])
    }

    function shift(held) {
        if (held)
            keyPress(Qt.Key_Shift)
        else
            keyRelease(Qt.Key_Shift)
    }

    function dragOver(paths) {
        externalDrag.moveTo(browser, browser.width / 2, browser.height / 2, paths)
        verify(browser.dropArea.containsDrag)
        return browser.dropArea.headerText
    }

    // The hint under the drop header: [before the Shift key, after it], or
    // none.
    function hintTexts() {
        var hint = byName(browser.dropArea, "dropHint")
        return hint.visible ? [hint.children[0].text, hint.children[2].text] : []
    }

    function test_dropsOpenTabsAndLayers() {
        browser.forceActiveFocus()
        var second = writeSquare("second.pos"), third = writeSquare("third.pos")

        // Onto the empty plot of the first interaction.
        compare(dragOver([square]), "Drop the file here")
        compare(hintTexts(), [])
        verify(!browser.firstInteractionCase, "a drag ends the first interaction")
        externalDrag.drop()
        compare(tabTexts(), ["square.pos"])
        var plot = browser.pageAt(0).view.plot
        tryCompare(plot, "plotState", Plotting.RuvAruz.Ready, 60000)

        // Shift over a ready solution plot: a layer, then its replacement.
        compare(dragOver([second]), "Open in a new tab")
        compare(hintTexts(), ["Hold", "to add a layer"])
        shift(true)
        verify(browser.dropArea.isInLayerMode)
        compare(browser.dropArea.headerText, "Add a new layer")
        compare(hintTexts(), ["Release", "to open in a new tab"])
        externalDrag.drop()
        shift(false)
        compare(plot.sourceFiles, [square, second])
        compare(tabTexts(), ["square.pos"], "no tab for a layer")
        tryCompare(plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        shift(true)
        compare(dragOver([third]), "Replace the layer \"second.pos\"")
        externalDrag.drop()
        shift(false)
        compare(plot.sourceFiles, [square, third])

        // Without Shift a file tab takes the drop in a new tab.
        dragOver([second])
        externalDrag.drop()
        compare(tabTexts(), ["square.pos", "second.pos"])
        compare(browser.tabBar.currentIndex, 1)

        // Shift over a plot still loading (the drag comes before the read
        // ends): a new tab.
        shift(true)
        browser.appendProcessingResults([third])
        var loading = browser.pageAt(2).view.plot
        compare(loading.plotState, Plotting.RuvAruz.Loading)
        compare(dragOver([second]), "Open in a new tab")
        compare(hintTexts(), [], "no layer hint over a plot still loading")
        externalDrag.drop()
        shift(false)
        compare(tabTexts(), ["square.pos", "second.pos", "third.pos", "second.pos"])
        compare(loading.sourceFiles, [third])
    }

    function test_shiftDropOntoObservationsOpensATab() {
        browser.forceActiveFocus()
        var rover = files.dataPath("relative/gogps_yamatogawa_2010-006_1Hz/yamatogawa_rover.obs")
        verify(rover !== "")
        browser.appendProcessingResults([rover])
        var plot = browser.pageAt(0).view.plot
        tryCompare(plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        shift(true)
        compare(dragOver([square]), "Open in a new tab")
        verify(!browser.dropArea.isInLayerMode, "observations take no layer")
        externalDrag.drop()
        shift(false)
        compare(tabTexts(), ["yamatogawa_rover.obs", "square.pos"])
        compare(plot.sourceFiles, [rover])
    }

    function test_unsupportedDropOpensTheMessage() {
        var notes = files.writeText("notes.txt", "not a solution")
        dragOver([notes])
        externalDrag.drop()
        compare(tabTexts(), ["New file"])
        var popup = browser.pageAt(0).fileSelectionArea.unsupportedFormatPopup
        tryVerify(function() { return popup.visible })
        compare(popup.titleText, "Unsupported file format")
        verify(popup.text.indexOf("Try uploading the following formats: ") === 0, popup.text)
        verify(popup.text.indexOf("POS") > 0 && popup.text.indexOf("CSV") > 0, popup.text)
        popup.close()
    }

    function openSquare() {
        browser.appendProcessingResults([square])
        var view = browser.pageAt(0).view
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        return view
    }

    function chooseType(view, name) {
        var box = byName(view, "typeComboBox")
        var index = box.find(name)
        verify(index >= 0, name)
        box.currentIndex = index
        compare(box.currentText, name)
    }

    // What each plot type of a solution shows.
    function test_plotTypeGroups_data() {
        return [
            { tag: "Ground track", quality: true, fitH: false, fitV: true, base: true },
            { tag: "Position", quality: true, fitH: true, fitV: true, base: false },
            { tag: "Velocity", quality: true, fitH: true, fitV: true, base: false },
            { tag: "Acceleration", quality: false, fitH: true, fitV: false, base: false },
            { tag: "Number of satellites", quality: true, fitH: true, fitV: false, base: false }
        ]
    }

    // A status bar share in its shortest decimal form: 90.0 reads "90";
    // a status without a count hides its group.
    function test_statusBarShares() {
        var epochs = []
        for (var i = 0; i < 100; ++i) {
            epochs.push({
                time: "2021-06-01 11:0" + Math.floor(i / 60) + ":" + (i % 60 < 10 ? "0" : "") + (i % 60),
                latitude: 35 + i * 1e-5,
                longitude: 139,
                height: 50,
                quality: i < 90 ? 1 : 2
            })
        }
        browser.appendProcessingResults([files.writeSolution("ninety.pos", epochs)])
        var view = browser.pageAt(0).view
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        var statusBar = byName(view, "statusBar")
        compare(byName(statusBar, "qualityFIX").text, "FIX:90%(90)")
        compare(byName(statusBar, "qualityFLOAT").text, "FLOAT:10%(10)")
        verify(!byName(statusBar, "qualitySINGLE").visible)
    }

    function test_plotTypeGroups(data) {
        var view = openSquare()
        chooseType(view, data.tag)
        compare(view.currentPlotType, plotUtils.plotTypeAsEnum(data.tag))
        compare(byName(view, "qualityComboBox").visible, data.quality)
        compare(byName(view, "observationComboBox").visible, false)
        compare(byName(view, "satellitesComboBox").visible, false)
        compare(byName(view, "fitHorizontalButton").visible, data.fitH)
        compare(byName(view, "fitVerticalButton").visible, data.fitV)
        compare(byName(view, "centerOriginButton").visible, false)
        compare(byName(view, "showBaseButton").visible, data.base)
        var statusBar = byName(view, "statusBar")
        verify(!statusBar.showFrequencyLegend && !statusBar.showSnrLegend && !statusBar.showDopLegend)
    }

    function openRover() {
        var rover = files.dataPath("relative/gogps_yamatogawa_2010-006_1Hz/yamatogawa_rover.obs")
        verify(rover !== "")
        browser.appendProcessingResults([rover])
        var view = browser.pageAt(0).view
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        return view
    }

    function legendTexts(statusBar, name) {
        var legend = byName(statusBar, name)
        var texts = []
        for (var i = 0; i < legend.children.length; ++i) {
            var entry = legend.children[i]
            if (entry.text !== undefined)
                texts.push(entry.text)
            else if (entry.children.length === 2)
                texts.push(entry.children[1].text)
        }
        return texts
    }

    // What each plot type of an observation file shows, with the legend
    // of the status bar that follows the observation selector.
    function test_observationPlotGroups_data() {
        var frequency = ["L1/2", "L1", "L2", "L1/2/5", "L1/5", "L5"]
        var snr = ["45+", "40-45", "35-40", "30-35", "25-30", "0-25"]
        return [
            { tag: "Satellite Visibility, all frequencies", observation: 0, fitH: true, legend: "frequencyLegend", texts: frequency },
            { tag: "Satellite Visibility, L1", observation: 1, fitH: true, legend: "snrLegend", texts: snr },
            { tag: "Skyplot, all frequencies", observation: 0, fitH: false, legend: "frequencyLegend", texts: frequency },
            { tag: "Skyplot, L1", observation: 1, fitH: false, legend: "snrLegend", texts: snr },
            { tag: "DOP/Number of satellites", observation: -1, fitH: true, legend: "dopLegend",
              texts: ["NSAT", "GDOP", "PDOP", "HDOP", "VDOP"] }
        ]
    }

    function test_observationPlotGroups(data) {
        var view = openRover()
        chooseType(view, data.tag.split(",")[0])
        var observation = data.observation >= 0
        compare(byName(view, "observationComboBox").visible, observation)
        if (observation)
            byName(view, "observationComboBox").currentIndex = data.observation
        compare(byName(view, "satellitesComboBox").visible, true)
        // Their texts are read whole ("All frequency", "All satellites").
        var selectors = ["typeComboBox", "observationComboBox", "satellitesComboBox"]
        for (var s = 0; s < selectors.length; ++s) {
            var box = byName(view, selectors[s])
            if (box.visible)
                verify(!box.contentItem.truncated, box.displayText + " elided")
        }
        compare(byName(view, "qualityComboBox").visible, false)
        compare(byName(view, "solutionLayerSelector").visible, false, "no layers for observations")
        compare(byName(view, "fitHorizontalButton").visible, data.fitH)
        compare(byName(view, "fitVerticalButton").visible, false)
        compare(byName(view, "showBaseButton").visible, false)
        var statusBar = byName(view, "statusBar")
        var legends = ["frequencyLegend", "snrLegend", "dopLegend"]
        for (var i = 0; i < legends.length; ++i)
            compare(byName(statusBar, legends[i]).visible, legends[i] === data.legend, legends[i])
        compare(legendTexts(statusBar, data.legend), data.texts)
        var marks = view.plot.palette.markColorSet1
        compare(legendColor(statusBar, data.legend, 0), marks.mark2, "the first entry in the green of the plot")
        verify(!byName(statusBar, "qualityFIX").visible && !byName(statusBar, "qualityFLOAT").visible
               && !byName(statusBar, "qualitySINGLE").visible, "no solution shares")
        verify(byName(statusBar, "timeRange").visible)
    }

    // The colour of a legend entry: its text's, or its swatch's.
    function legendColor(statusBar, name, index) {
        var entry = byName(statusBar, name).children[index]
        return entry.text !== undefined ? entry.color : entry.children[0].color
    }

    // On the skyplot a click shows nothing; on a time plot of the same file
    // the same click shows the time under the cursor.
    function test_skyplotClickShowsNoToolTip() {
        var view = openRover()
        var tip = view.pointInfoToolTip
        var x = view.plot.width / 2, y = view.plot.height / 2
        chooseType(view, "Skyplot")
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        for (var i = 0; i < 3; ++i) {
            mouseClick(view.mouseArea, x + i * 40, y - i * 40)
            verify(!tip.visible, "click " + i)
        }
        chooseType(view, "Satellite Visibility")
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        mouseClick(view.mouseArea, x, y)
        tryVerify(function() { return tip.visible })
        verify(tip.holdsTime, tip.text)
    }

    // Placement of the tool tip at the cursor: above it with the tip at its
    // bottom, or, near the right edge, on its left with the tip on its right.
    function test_toolTipPlacement_data() {
        return [
            { tag: "middle", fromRight: -1, tipRight: false },
            { tag: "near the right edge", fromRight: 12, tipRight: true }
        ]
    }

    function test_toolTipPlacement(data) {
        var view = openSquare()
        chooseType(view, "Position")
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        var tip = view.pointInfoToolTip
        var mark = markOf(view)
        verify(mark !== null)
        var x = data.fromRight < 0 ? Math.round(view.plot.width / 2) : view.plot.width - data.fromRight
        mouseClick(view.mouseArea, x, mark.y)
        tryVerify(function() { return tip.visible })
        verify(tip.holdsTime, tip.text)
        // Placed by its size once the text is laid out (the date-time is
        // wider than the copy button).
        waitForRendering(view.plot)
        verify(tip.width > 100, tip.width)
        verify(view.plot.width - x < tip.width / 2 === data.tipRight, "room " + (view.plot.width - x) + ", width " + tip.width)
        var s = tip.tipSize
        if (data.tipRight) {
            compare(tip.tipPosition, Controls.ToolTip.Right)
            fuzzyCompare(tip.x + tip.width + s, x, 1)
            fuzzyCompare(tip.y + tip.height / 2 + 1, mark.y, 1)
        } else {
            compare(tip.tipPosition, Controls.ToolTip.Bottom)
            fuzzyCompare(tip.x + tip.width / 2, x, 1)
            fuzzyCompare(tip.y + tip.height + s + 1, mark.y, 1)
        }
        // The time marker stands on the tip.
        var marker = byName(view.plot, "timeMarker")
        verify(marker.visible)
        fuzzyCompare(marker.x + marker.width / 2, x, 1)
        compare(marker.height, view.plot.height)

        // A time means nothing on the ground track: another plot type
        // closes the tool tip and its marker.
        chooseType(view, "Ground track")
        verify(!tip.visible)
        verify(!marker.visible)
    }

    function test_pointsLayerFollowsThePlotType() {
        var view = openSquare()
        var points = files.writeText("points.csv",
            "Name,Code,Easting,Northing,Elevation,Latitude,Longitude,Ellipsoidal height,Solution status,"
            + "Easting RMS,Northing RMS,Elevation RMS,Lateral RMS,Antenna height,Antenna height units,"
            + "Averaging start,Averaging end\n"
            + "P1,pt,,,,35.0002,139.0002,50.1,FIX,,,,,1.8,m,2021-06-01 10:00:10 UTC,2021-06-01 10:00:20 UTC\n"
            + "P2,pt,,,,35.0006,139.0008,50.2,FLOAT,,,,,1.8,m,2021-06-01 10:01:10 UTC,2021-06-01 10:01:20 UTC\n")
        var layers = byName(view, "solutionLayerSelector")
        var toggled = []
        layers.layerToggled.connect(function(index) { toggled.push(index) })
        view.plot.addSolutionLayer(points)
        tryCompare(view.plot.sourceFiles, "length", 2, 10000)
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        compare(layers.displayText, "Layers: 1, 2")
        compare(toggled, [])

        chooseType(view, "Velocity")
        compare(toggled, [1], "one toggle of layer 2")
        compare(layers.displayText, "Layers: 1")
        chooseType(view, "Ground track")
        compare(layers.displayText, "Layers: 1", "it stays off")
        compare(toggled, [1])

        // Popup: two rows, the second with its close button, no add entry.
        layers.popup.open()
        tryVerify(function() { return layers.popup.opened })
        var content = layers.popup.contentItem
        verify(byName(content, "layerCheckBox0") !== null && byName(content, "layerCheckBox1") !== null)
        compare(byName(content, "layerCloseButton0").visible, false)
        compare(byName(content, "layerCloseButton1").visible, true)
        compare(byName(content, "addLayerEntry").visible, false)
        byName(content, "layerCloseButton1").clicked()
        compare(view.plot.sourceFiles, [square])
        compare(layers.layersCheckedState, [true], "the last state entry dropped")
        layers.popup.open()
        tryVerify(function() { return layers.popup.opened })
        content = layers.popup.contentItem
        verify(byName(content, "layerCheckBox1") === null, "one row")
        compare(byName(content, "layerCloseButton0").visible, false)
        compare(byName(content, "addLayerEntry").visible, true)
        compare(byName(content, "addLayerText").text, "Add layer 2")
        layers.popup.close()
        compare(log.texts("warning"), [])
    }

    // The first fix-coloured pixel of the plot (a mark of the track).
    // With `last`, the last one.
    function markOf(view, last) {
        waitForRendering(view.plot)
        var image = grabImage(view.plot)
        var fix = view.plot.palette.markColorSet1.mark2
        // grabImage cuts the window's image at the item's x and y in its
        // parent: the item's own pixel (x, y) is at (x + dx, y + dy) there.
        var origin = view.plot.mapToItem(null, 0, 0)
        var dx = origin.x - view.plot.x, dy = origin.y - view.plot.y
        var found = null
        for (var y = 40; y < view.plot.height - 40; ++y) {
            for (var x = 40; x < view.plot.width - 40; ++x) {
                if (image.pixel(x + dx, y + dy) === fix) {
                    found = Qt.point(x, y)
                    if (!last)
                        return found
                }
            }
        }
        return found
    }

    function test_clicksAndDrags() {
        var view = openSquare()
        var area = view.mouseArea
        var tip = view.pointInfoToolTip
        var mark = markOf(view)
        verify(mark !== null)

        // A click on the ground track shows the point under the cursor.
        mouseClick(area, mark.x, mark.y)
        tryVerify(function() { return tip.visible })
        verify(tip.text.length > 0)
        compare(tip.clipboardCopyProjectFunc(tip.text), tip.text, "a position is copied as shown")
        // Each click on the ground track shows its own point.
        var first = tip.text
        var other = markOf(view, true)
        mouseClick(area, other.x, other.y)
        verify(tip.visible)
        verify(tip.text.length > 0 && tip.text !== first, first + " / " + tip.text)

        // One stray move during a press does not start a drag; a second does
        // and closes the tool tip; its release shows none.
        mousePress(area, mark.x, mark.y)
        mouseMove(area, mark.x + 1, mark.y)
        verify(!view.dragging)
        mouseMove(area, mark.x + 30, mark.y + 30)
        verify(view.dragging)
        verify(!tip.visible)
        mouseRelease(area, mark.x + 30, mark.y + 30)
        verify(!tip.visible)
        verify(!view.dragging, "the click after the release ends the drag")

        // A time plot: a second click hides the tool tip; its date-time is
        // copied without " (GPST)".
        chooseType(view, "Position")
        tryCompare(view.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        mark = markOf(view)
        verify(mark !== null)
        mouseClick(area, mark.x, mark.y)
        tryVerify(function() { return tip.visible })
        verify(tip.holdsTime, tip.text)
        verify(tip.text.indexOf(" (GPST)") > 0, tip.text)
        compare(tip.clipboardCopyProjectFunc(tip.text), tip.text.replace(" (GPST)", ""))
        mouseClick(area, mark.x, mark.y)
        verify(!tip.visible)
    }
}
}
