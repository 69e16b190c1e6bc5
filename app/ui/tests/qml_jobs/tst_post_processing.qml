import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import Plotting 1.0 as Plotting

// Post-processing from the window as a surveyor runs it: the UofC pair
// (rover on pillar N2, base on pillar N1), the base position typed in from
// the published coordinates, the settings saved in the popup, the job run
// through the real service factory and corvane.
JobTestCase {
    id: testCase
    name: "PostProcessingFromTheWindow"

    // Pillar marks of the data's README (WGS 84, ellipsoidal heights).
    readonly property var n1: [51.079428128, -114.132860964, 1116.617]
    readonly property var n2: [51.079428117, -114.132818611, 1116.585]

    Plotting.PlotUtils {
        id: plotUtils
    }

    function initTestCase() {
        verify(crashReports.start())
        if (files.dataPath(uofc + "nw2_3240.07o") === "")
            skip("the UofC files are not in the data folder")
    }

    // The UofC files copied into `folder`: {rover, base, nav}.
    function uofcCopies(folder) {
        return {
            rover: files.copyFile(files.dataPath(uofc + "nw2_3240.07o"), folder + "/nw2_3240.07o"),
            base: files.copyFile(files.dataPath(uofc + "nw1_3240.07o"), folder + "/nw1_3240.07o"),
            nav: files.copyFile(files.dataPath(uofc + "nw1_3240.07n"), folder + "/nw1_3240.07n")
        }
    }

    function kinematicPage() {
        var panel = page("kinematicPage")
        verify(panel.visible, "the kinematic page is the first")
        return panel
    }

    // East and north of (lat, lon) from `origin` in metres, on the WGS 84
    // ellipsoid's local radii (well under a millimetre over metres).
    function horizontalOffset(origin, lat, lon) {
        var a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f)
        var phi = origin[0] * Math.PI / 180
        var w = Math.sqrt(1 - e2 * Math.sin(phi) * Math.sin(phi))
        var meridian = a * (1 - e2) / (w * w * w) + origin[2]
        var normal = a / w + origin[2]
        var east = (lon - origin[1]) * Math.PI / 180 * normal * Math.cos(phi)
        var north = (lat - origin[0]) * Math.PI / 180 * meridian
        return Math.sqrt(east * east + north * north)
    }

    function median(values) {
        var sorted = values.slice().sort(function(x, y) { return x - y })
        var middle = Math.floor(sorted.length / 2)
        return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
    }

    function test_kinematicJobFromRoverBaseAndNavigation() {
        var input = uofcCopies("kinematic")
        openWindow()
        var panel = kinematicPage()
        var start = byName("startButton", panel)

        // "Process" waits for all three inputs.
        verify(!start.enabled)
        drop(area(panel, "roverArea"), [input.rover])
        verify(!start.enabled, "rover only")
        drop(area(panel, "baseArea"), [input.base])
        verify(!start.enabled, "rover and base")
        drop(area(panel, "navArea"), [input.nav])
        verify(start.enabled, "rover, base and navigation")

        // The base on the published N1 coordinates, once its header is read.
        var baseView = byName("baseView", panel).item
        tryVerify(function() { return baseView.preprocessor.receiverPosition.axis1 !== 0 }, 30000)
        choose(baseView.positionBox, 0)
        compare(baseView.positionBox.currentText, "Lat/Lon/Height, dd")
        typeInto(byName("axisInput1", baseView), String(n1[0]))
        typeInto(byName("axisInput2", baseView), String(n1[1]))
        typeInto(byName("axisInput3", baseView), String(n1[2]))
        var params = panel.postProcessing.params
        compare(params.basePosOpt, Core.PostProcessingParams.LatLonHgt)
        compare([params.baseRcvPos.axis1, params.baseRcvPos.axis2, params.baseRcvPos.axis3], n1)

        // Both signal-strength masks off and the combined filter, saved.
        var popup = openSettings(panel)
        bringIntoView(popup, byName("snrMaskL1Field", popup.contentItem))
        typeInto(byName("snrMaskL1Field", popup.contentItem), "0")
        typeInto(byName("snrMaskL2Field", popup.contentItem), "0")
        bringIntoView(popup, byName("filterTypeBox", popup.contentItem))
        choose(byName("filterTypeBox", popup.contentItem), Core.PostProcessingParams.Combined)
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        compare([params.snrMask.l1, params.snrMask.l2], [0, 0])
        compare(params.filterType, Core.PostProcessingParams.Combined)
        compare(params.roverPosMode, Core.PostProcessingParams.Kinematic)

        click(start)
        // Every progress text with the bar's value at that moment.
        var progress = []
        var tracker = panel.processingTracker
        var record = function() { progress.push({ value: tracker.progressValue, text: tracker.message }) }
        tracker.messageChanged.connect(record)
        tryCompare(panel, "look", "running", 30000, "the progress shows")
        verify(byName("progressView", panel).visible)
        tryCompare(panel, "look", "finished", 120000, "the job ends well")
        tracker.messageChanged.disconnect(record)
        verifyPassesRise(progress)
        verify(byName("doneButton", panel).visible)
        tryCompare(panel, "look", "setup", 20000, "Done for two seconds")
        var resultLink = byName("showResultButton", panel)
        verify(resultLink.visible)
        compare(resultLink.text, "Show result files")
        // Where the results went; the rover's log has no events, so no
        // events file was written.
        compare(byName("resultLocation", panel).text, "Saved in " + files.folder + "/kinematic: nw2_3240.pos")
        compare(byName("resultTitle", panel).text, "Kinematic solution")
        // The base starts 83 s after the rover (the data's README: common
        // data from 18:50:25): its first 23 epochs, more than 60 s before
        // the base's first, are single points, and the result says so.
        var note = byName("resultNote", panel)
        verify(note.visible)
        compare(note.text, "The base observations cover only part of the rover's time: rover 2007-11-20 18:49:02 - "
                + "19:19:10, base 2007-11-20 18:50:25 - 19:19:24; 23 of 1809 rover epochs have no base observations "
                + "and are single-point positions")
        compare(files.list(files.folder + "/kinematic"), ["nw1_3240.07n", "nw1_3240.07o", "nw2_3240.07o", "nw2_3240.pos"])
        compare(log.texts("critical"), [])

        // The solution beside the rover, its fixed epochs on pillar N2.
        var solution = panel.result[0]
        compare(solution, files.folder + "/kinematic/nw2_3240.pos")
        var latitudes = [], longitudes = []
        var lines = dataLines(solution)
        for (var i = 0; i < lines.length; ++i) {
            var fields = lines[i].trim().split(/\s+/)
            if (fields[5] === "1") {
                latitudes.push(parseFloat(fields[2]))
                longitudes.push(parseFloat(fields[3]))
            }
        }
        verify(latitudes.length > 1000, latitudes.length + " fixed epochs")
        var offset = horizontalOffset(n2, median(latitudes), median(longitudes))
        verify(offset < 0.02, "median fixed position " + offset.toFixed(4) + " m from N2")

        // The result reached the plot browser: its tab's plot is read and
        // covers the job's time range; the empty events file opened no tab.
        verify(tabTexts().indexOf("nw2_3240.pos") >= 0, tabTexts().join(", "))
        compare(tabTexts().length, 1, tabTexts().join(", "))
        var plot = byName("plotBrowser").pageAt(tabTexts().indexOf("nw2_3240.pos")).view.plot
        tryCompare(plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        verify(plotUtils.timeRangeToString(plot.timeRange) !== "", "a time range is shown")
        verify(plot.fixSolution.number > 1000, plot.fixSolution.number + " fixed epochs in the status bar")

        // The completion event carries the saved settings.
        var events = eventsWith("Post-processing completed")
        compare(events.length, 1)
        compare(events[0].logger, "PostProcessingPanel")
        compare(events[0].level, "info")
        compare(events[0].tags["ppk.FilterType"], "Combined")
        compare(events[0].tags["ppk.GloAr"], "GloFixAndHold")
        compare(events[0].tags["ppk.ProcessingMode"], "Kinematic")
        compare(events[0].tags["ppk.PositioningOption"], "LatLonHgt")

        // A job refused after it (its results folder lies below a file): the
        // last job's lines go, the reason takes their place.
        var notes = files.writeText("kinematic/notes.txt", "field notes")
        popup = openSettings(panel)
        var folderButton = byName("selectedFolderButton", popup.contentItem)
        bringIntoView(popup, folderButton)
        click(folderButton)
        typeInto(byName("folderField", popup.contentItem), notes + "/results")
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        click(start)
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 20000, "the refusal reaches the user")
        closePopup(errorPopup)
        verify(!resultLink.visible, "no result of the last job")
        verify(!byName("resultLocation", panel).visible, "no stale \"Saved in\"")
        var failure = byName("failureMessage", panel)
        verify(failure.visible)
        compare(failure.text, "Not saved: Couldn't save results to \"" + notes + "/results\": '" + notes
                + "' is not a folder. Choose another results folder in the settings, or make this one writable.")

        // Using an input afterwards hides it.
        typeInto(byName("axisInput3", baseView), "1116.6")
        verify(!failure.visible)

        // The results beside the rover again, for the jobs of later windows.
        popup = openSettings(panel)
        bringIntoView(popup, byName("inputFolderButton", popup.contentItem))
        click(byName("inputFolderButton", popup.contentItem))
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
    }

    // A static job's one solution (the settings' default output) opens in
    // a tab whose status line states its baseline to the base: the rover
    // antenna's offset from the base antenna, (+2.9729, +0.0112, -0.0302) m
    // east/north/up from an independent double-difference solution
    // (testing/truth/uofc_baseline.py, 2 mm), with the rover mark 0.482 m
    // higher by the header antenna heights (1.771 m base, 1.289 m rover):
    // 3.0071 m from the base position. 5 mm: the truth's 2 mm and a float
    // solution's.
    function test_staticSolutionShowsItsBaseline() {
        var input = uofcCopies("static")
        openWindow()
        choose(byName("processingSelector"), 1)
        var panel = page("staticPage")
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        drop(area(panel, "navArea"), [input.nav])
        var popup = openSettings(panel)
        bringIntoView(popup, byName("snrMaskL1Field", popup.contentItem))
        typeInto(byName("snrMaskL1Field", popup.contentItem), "0")
        typeInto(byName("snrMaskL2Field", popup.contentItem), "0")
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        compare(panel.postProcessing.params.staticModeSol, Core.PostProcessingParams.SingleSolution)

        click(byName("startButton", panel))
        tryVerify(function() { return panel.hasResult() }, 120000, "the job ends well")
        compare(dataLines(panel.result[0]).length, 1, "one solution")
        var browser = byName("plotBrowser")
        var tab = tabTexts().indexOf("nw2_3240.pos")
        verify(tab >= 0, tabTexts().join(", "))
        var statusBar = findChild(browser.pageAt(tab), "statusBar")
        tryCompare(statusBar.plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        var baseline = statusBar.plot.baselineLength
        verify(/^\d+\.\d{4}m$/.test(baseline), "in metres: " + baseline)
        verify(Math.abs(parseFloat(baseline) - 3.0071) < 0.005, baseline)
        verify(byName("baseline", statusBar).visible)
        // The next window comes back on the page chosen last.
        choose(byName("processingSelector"), 0)
    }

    // The progress texts of a combined job: each pass named, its bar never
    // going back, then the combination with a full bar.
    function verifyPassesRise(progress) {
        var names = ["forward 1/2: ", "backward 2/2: "]
        var pass = -1, previous = 0
        var seen = [0, 0]
        for (var i = 0; i < progress.length; ++i) {
            var entry = progress[i]
            if (entry.text === "combining forward and backward solutions") {
                compare(pass, 1, "the combination follows the backward pass")
                compare(entry.value, 1)
                pass = 2
                continue
            }
            var named = names.findIndex(function(name) { return entry.text.indexOf(name) === 0 })
            if (named < 0)
                continue
            verify(named >= pass && pass < 2, entry.text + " after pass " + pass)
            if (named > pass) {
                pass = named
                previous = 0
            }
            verify(entry.value >= previous, entry.text + ": " + entry.value + " after " + previous)
            verify(/: (FIX|FLOAT|SINGLE|UNKNOWN) at \d\d:\d\d:\d\d$/.test(entry.text), entry.text)
            previous = entry.value
            seen[pass]++
        }
        compare(pass, 2, "both passes and the combination were shown")
        verify(seen[0] > 10 && seen[1] > 10, seen.join(", ") + " texts of the two passes")
    }

    function test_failedJobLeavesTheSetupWithoutResult() {
        var input = uofcCopies("failing")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        drop(area(panel, "navArea"), [input.nav])
        verify(files.remove(input.rover))

        click(byName("startButton", panel))
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 30000, "the error reaches the user")
        compare(errorPopup.contentText, "File \"nw2_3240.07o\" was not found. Try to upload the file again.")
        tryCompare(panel, "look", "setup", 20000)
        verify(byName("startButton", panel).enabled, "the job can be run again")
        verify(!byName("showResultButton", panel).visible)
        // The service's reason where the results would have been named.
        var failure = byName("failureMessage", panel)
        verify(failure.visible)
        compare(failure.text, "Not saved: File \"nw2_3240.07o\" was not found. Try to upload the file again.")
        verify(log.texts("critical").length > 0)
        closePopup(errorPopup)
    }

    // The UofC antenna (TRM_R8_GNSS, spelt TRMR8_GNSS in the antenna
    // file) gets no calibration: the window says so, naming type and file.
    function test_uncalibratedAntennaIsNamed() {
        var input = uofcCopies("antenna")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        var roverView = byName("roverView", panel).item
        var warning = byName("calibrationWarning", roverView)
        tryVerify(function() { return warning.visible }, 30000, "the warning shows")
        verify(warning.text.indexOf("No calibration for TRM_R8_GNSS in ") === 0, warning.text)
        verify(/\.atx$/i.test(warning.text), warning.text)
    }

    // Files without observations are refused when they are chosen, with
    // the reason, as rover and as base; a good file is taken after them.
    function test_filesWithoutObservationsAreRefusedAtSelection_data() {
        return [
            { tag: "empty rover", input: "roverArea", name: "empty.07o", content: "",
              reason: "The file \"empty.07o\" is empty: it holds no observations." },
            { tag: "navigation file as rover", input: "roverArea", name: "nav.07o", copyOf: "nw1_3240.07n",
              reason: "The file \"nav.07o\" is a RINEX navigation file, not an observation file." },
            { tag: "text as base", input: "baseArea", name: "notes.07o", content: "field notes\n",
              reason: "The file \"notes.07o\" is not a RINEX observation file." },
        ]
    }

    function test_filesWithoutObservationsAreRefusedAtSelection(data) {
        var folder = "refusal-" + data.name
        var input = uofcCopies(folder)
        var bad = data.copyOf !== undefined ? files.copyFile(files.dataPath(uofc + data.copyOf), folder + "/" + data.name)
                                             : files.writeText(folder + "/" + data.name, data.content)
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, data.input), [bad])
        var popup = byName("refusedFilePopup", panel)
        tryVerify(function() { return popup.visible }, 30000, "the refusal is shown at once")
        compare(popup.titleText, "This file can't be used")
        compare(popup.text, data.reason + " Choose a RINEX observation file.")
        closePopup(popup)
        compare(panel.postProcessing.roverFilePath, "")
        compare(panel.postProcessing.baseFilePaths, [])
        verify(byName(data.input, panel).visible, "the input is empty again")

        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        var baseView = byName("baseView", panel).item
        tryVerify(function() { return baseView.preprocessor.receiverPosition.axis1 !== 0 }, 30000)
        compare(panel.postProcessing.roverFilePath, input.rover)
        compare(panel.postProcessing.baseFilePaths, [input.base])
        verify(!popup.visible)
    }

    // Switching the base position from the header to typed coordinates
    // keeps the header's position; zeroed coordinates are flagged in the
    // window and refused by corvane with the distance.
    function test_basePositionKindSwitchKeepsThePosition() {
        var input = uofcCopies("switched")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        drop(area(panel, "navArea"), [input.nav])
        var baseView = byName("baseView", panel).item
        tryVerify(function() { return baseView.preprocessor.receiverPosition.axis1 !== 0 }, 30000)
        var header = baseView.preprocessor.receiverPosition
        var warning = byName("basePositionWarning", baseView)

        choose(baseView.positionBox, 0)
        compare(baseView.positionBox.currentText, "Lat/Lon/Height, dd")
        var params = panel.postProcessing.params
        compare([params.baseRcvPos.axis1, params.baseRcvPos.axis2, params.baseRcvPos.axis3],
                [header.axis1, header.axis2, header.axis3])
        compare(byName("axisInput1", baseView).text, String(header.axis1))
        compare(byName("axisInput3", baseView).text, String(header.axis3))
        verify(!warning.visible)
        verify(Math.abs(header.axis1 - n1[0]) < 0.001 && Math.abs(header.axis2 - n1[1]) < 0.001,
               "the header's position is N1's: " + header.axis1 + ", " + header.axis2)

        typeInto(byName("axisInput1", baseView), "0")
        typeInto(byName("axisInput2", baseView), "0")
        typeInto(byName("axisInput3", baseView), "0")
        verify(warning.visible, "the window warns before the job")
        verify(warning.text.indexOf("km from the position in the base file's header") > 0, warning.text)
        var km = parseFloat(warning.text.replace("This position is ", ""))
        verify(Math.abs(km - 10107.2) < 1, warning.text)

        // The warning makes the page taller: the button is scrolled to.
        var start = byName("startButton", panel)
        var scroll = byName("pageScrollArea")
        scroll.contentY = Math.max(0, scroll.contentHeight - scroll.height)
        tryVerify(function() { return start.mapToItem(mainWindow.contentItem, 0, start.height).y <= mainWindow.height })
        click(start)
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 60000, "corvane's refusal reaches the user")
        verify(errorPopup.contentText.indexOf("The base position is 1010") === 0, errorPopup.contentText)
        verify(errorPopup.contentText.indexOf("km from where the base file's own observations put the base") > 0,
               errorPopup.contentText)
        compare(files.list(files.folder + "/switched"), ["nw1_3240.07n", "nw1_3240.07o", "nw2_3240.07o"])
        closePopup(errorPopup)
    }

    // The base position in the kinds of the box, from the base file's
    // header: degrees-minutes-seconds give the direction by the sign alone
    // (114° W once, as "-114°..."), ECEF axes keep 0.1 mm, the way a solution
    // states them. Truth: the header's APPROX POSITION XYZ and N1's published
    // position (the header puts the antenna 1.771 m above it).
    function test_basePositionShowsItsDigitsAndOneDirection() {
        var input = uofcCopies("digits")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        var baseView = byName("baseView", panel).item
        tryVerify(function() { return baseView.preprocessor.receiverPosition.axis1 !== 0 }, 30000)

        choose(baseView.positionBox, Core.PostProcessingParams.LatLonHgtDms)
        var latitude = byName("axisInput1", baseView), longitude = byName("axisInput2", baseView)
        verify(/^\+51°04′4[5-6]\.\d{5}″$/.test(latitude.text), latitude.text)
        verify(/^-114°07′58\.\d{5}″$/.test(longitude.text), longitude.text)
        for (var i = 0; i < 2; ++i) {
            var field = [latitude, longitude][i]
            verify(!/[NSEW]/.test(field.extension), "no direction beside the sign: " + field.extension)
        }

        choose(baseView.positionBox, Core.PostProcessingParams.XyzEcef)
        var header = [-1641901.2761, -3664872.6035, 4939971.1711]
        var params = panel.postProcessing.params
        var stored = [params.baseRcvPos.axis1, params.baseRcvPos.axis2, params.baseRcvPos.axis3]
        for (var axis = 1; axis <= 3; ++axis) {
            var text = byName("axisInput" + axis, baseView).text
            verify(/^-?\d+(\.\d{1,4})?$/.test(text), "axis " + axis + " to 0.1 mm: " + text)
            compare(parseFloat(text), stored[axis - 1], "the job gets what the field shows")
            // Header -> geodetic (1e-9 degrees, 0.1 mm) -> ECEF: 0.3 mm.
            verify(Math.abs(parseFloat(text) - header[axis - 1]) < 3e-4, text + " vs " + header[axis - 1])
        }
    }

    // A base file of another day and place: corvane refuses the job before
    // it runs, and the window names both time spans (the files' epochs:
    // the KREF header's first time is 5 s before its first epoch).
    function test_baseOfAnotherDayIsRefusedWithBothSpans() {
        var input = uofcCopies("otherDay")
        var otherBase = files.copyFile(files.dataPath("relative/uofc_2008-020_nw1-kref-krvr_5s/KREF0200.08o"),
                                       "otherDay/KREF0200.08o")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [otherBase])
        drop(area(panel, "navArea"), [input.nav])
        click(byName("startButton", panel))
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 60000, "the refusal reaches the user")
        compare(errorPopup.contentText, "The base file shares no time with the rover file: the rover observed "
                + "2007-11-20 18:49:02 - 19:19:10, the base 2008-01-20 20:10:20 - 21:26:55. Choose the base file "
                + "recorded at the same time as the rover's.")
        closePopup(errorPopup)
        tryCompare(panel, "look", "setup", 20000)
        var failure = byName("failureMessage", panel)
        verify(failure.visible)
        compare(failure.text, "Not saved: " + errorPopup.contentText)
        compare(files.list(files.folder + "/otherDay"), ["KREF0200.08o", "nw1_3240.07n", "nw1_3240.07o",
                                                         "nw2_3240.07o"])
    }

    // The rover file emptied after it was chosen: corvane refuses it, and
    // the user reads which file and why, not the internal error popup.
    function test_emptyRoverFileIsNamedWithItsReason() {
        var input = uofcCopies("emptied")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        drop(area(panel, "navArea"), [input.nav])
        compare(files.writeText("emptied/nw2_3240.07o", ""), input.rover)

        click(byName("startButton", panel))
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 60000, "the error reaches the user")
        compare(errorPopup.titleText, "Couldn't process")
        compare(errorPopup.contentText,
                "The file \"nw2_3240.07o\" is empty: it holds no observations. Choose the receiver's RINEX observation file.")
        verify(!byName("internalErrorPopup", mainWindow).visible)
        verify(log.texts("critical").some(function(text) {
            return text.indexOf("no observation data in '" + input.rover + "': the file is empty") >= 0
        }), log.texts("critical").join("\n"))
        tryCompare(panel, "look", "setup", 20000)
        closePopup(errorPopup)
    }

    // A results folder below a file can't be made: the job is refused
    // before it starts, with the folder and the reason.
    function test_unwritableResultsFolderIsRefusedBeforeTheJob() {
        var input = uofcCopies("refused")
        var notes = files.writeText("refused/notes.txt", "field notes")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        drop(area(panel, "navArea"), [input.nav])

        var popup = openSettings(panel)
        var folderButton = byName("selectedFolderButton", popup.contentItem)
        bringIntoView(popup, folderButton)
        click(folderButton)
        typeInto(byName("folderField", popup.contentItem), notes + "/results")
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)

        click(byName("startButton", panel))
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 20000, "the refusal reaches the user")
        compare(errorPopup.contentText, "Couldn't save results to \"" + notes + "/results\": '" + notes
                + "' is not a folder. Choose another results folder in the settings, or make this one writable.")
        compare(panel.processingTracker, null, "no job was asked for")
        compare(panel.look, "setup")
        verify(byName("startButton", panel).enabled)
        closePopup(errorPopup)
    }

    function test_cancelWhileTheServiceStartsEndsTheJob() {
        var input = uofcCopies("cancelled")
        openWindow()
        var panel = kinematicPage()
        drop(area(panel, "roverArea"), [input.rover])
        drop(area(panel, "baseArea"), [input.base])
        drop(area(panel, "navArea"), [input.nav])

        // The link at once, before the service is up (the pane takes longer
        // to scroll it into view than the service takes to start).
        click(byName("startButton", panel))
        compare(panel.processingTracker.state, Core.ProcessingTracker.NotStarted, "the service is still starting")
        byName("cancelLink", panel).clicked()
        compare(panel.processingTracker.state, Core.ProcessingTracker.Aborted)
        // Never an endless progress: the queued start of the panel's state
        // machine has come and gone.
        wait(50)
        compare(panel.look, "setup")
        verify(!panel.isRunning)
        verify(byName("startButton", panel).enabled, "the job can be run again")
        verify(!byName("showResultButton", panel).visible)
        compare(files.list(files.folder + "/cancelled"), ["nw1_3240.07n", "nw1_3240.07o", "nw2_3240.07o"])
    }
}
