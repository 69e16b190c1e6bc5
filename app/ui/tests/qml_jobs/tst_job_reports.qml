import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import Plotting 1.0 as Plotting
import VexalTesting 1.0

// What a post-processing page says of its job, through the real service
// factory and corvane: a job runs although no log can be written; a base
// that ran for part of the rover's time is named with both spans; saved
// settings that switch the base off are said on the page and in the
// result's title; failures read in plain words, a cancel as "Cancelled";
// a static session's solution spans the session.
JobTestCase {
    id: testCase
    name: "JobReports"

    readonly property string uofc2008: "relative/uofc_2008-020_nw1-kref-krvr_5s/"

    TestServices {
        id: services
    }

    Plotting.PlotUtils {
        id: plotUtils
    }

    function initTestCase() {
        if (files.dataPath(uofc + "nw2_3240.07o") === "" || files.dataPath(uofc2008 + "KREF0200.08o") === "")
            skip("the UofC files are not in the data folder")
    }

    function copies(folder) {
        return {
            rover: files.copyFile(files.dataPath(uofc + "nw2_3240.07o"), folder + "/nw2_3240.07o"),
            base: files.copyFile(files.dataPath(uofc + "nw1_3240.07o"), folder + "/nw1_3240.07o"),
            nav: files.copyFile(files.dataPath(uofc + "nw1_3240.07n"), folder + "/nw1_3240.07n")
        }
    }

    function kinematicPage() {
        choose(byName("processingSelector"), 0)
        return page("kinematicPage")
    }

    function setInputs(panel, input) {
        drop(area(panel, "roverArea"), [input.rover])
        if (input.base)
            drop(area(panel, "baseArea"), [input.base])
        drop(area(panel, "navArea"), [input.nav])
        tryVerify(function() { return byName("startButton", panel).enabled }, 30000, "the inputs are set")
    }

    function runJob(panel) {
        click(byName("startButton", panel))
        tryVerify(function() { return panel.hasResult() || panel.failureText.length > 0 }, 120000, "the job ends")
        tryCompare(panel, "look", "setup", 20000)
    }

    function saveUseOfBase(panel, index) {
        var popup = openSettings(panel)
        var box = byName("useBaseBox", popup.contentItem)
        bringIntoView(popup, box)
        choose(box, index)
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
    }

    // Seconds of the day of a solution line's time ("2007/11/20 18:55:14.000").
    function secondsOfDay(line) {
        var time = line.trim().split(/\s+/)[1].split(":")
        return Number(time[0]) * 3600 + Number(time[1]) * 60 + parseFloat(time[2])
    }

    // The epochs of a RINEX 2 observation text from `from` to `to` (seconds
    // of the day), its header unchanged: a receiver's log cut short.
    function epochsWithin(text, from, to) {
        var lines = text.split("\n")
        var out = []
        var types = 0
        var i = 0
        for (; i < lines.length; ++i) {
            out.push(lines[i])
            if (lines[i].indexOf("# / TYPES OF OBSERV") >= 0 && lines[i].substring(0, 6).trim().length > 0)
                types = parseInt(lines[i].substring(0, 6))
            if (lines[i].indexOf("END OF HEADER") >= 0)
                break
        }
        var perSatellite = Math.floor((types + 4) / 5)
        for (++i; i < lines.length && lines[i].length > 0;) {
            var epoch = lines[i]
            var satellites = parseInt(epoch.substring(29, 32))
            var count = 1 + Math.floor((satellites - 1) / 12) + satellites * perSatellite
            var second = parseInt(epoch.substring(10, 12)) * 3600 + parseInt(epoch.substring(13, 15)) * 60
                    + parseFloat(epoch.substring(15, 26))
            if (second >= from && second <= to)
                out = out.concat(lines.slice(i, i + count))
            i += count
        }
        return out.join("\n") + "\n"
    }

    // A log folder that cannot be made, and service programs that find
    // their log names taken by a link to another file: the job runs and its
    // result is saved; the linked file is left alone.
    function test_aJobRunsWhenNoLogCanBeWritten() {
        var input = copies("nologs")
        var victim = files.writeText("nologs/victim.txt", "precious field notes")
        openWindow()
        // The launch log's post-processing folder cannot be made: a file
        // stands in its place, so the job's service gets no log of its own.
        var folder = log.launchFolder() + "/postprocessing"
        var aside = folder + ".kept"
        if (files.exists(folder))
            compare(files.run("/bin/mv", [folder, aside]).code, 0)
        compare(files.run("/usr/bin/touch", [folder]).code, 0)
        byName("processingPanel").manager = services.makeManagerWithoutLogs(victim)
        tryVerify(function() {
            return log.texts("info").filter(function(line) {
                return line === "ProcessingManager: Spawnery has started"
            }).length === 2
        }, 30000, "the factory without a log runs")
        var panel = kinematicPage()
        setInputs(panel, input)
        runJob(panel)
        files.remove(folder)
        if (files.exists(aside))
            files.run("/bin/mv", [aside, folder])

        compare(panel.failureText, "")
        verify(panel.hasResult(), "the job's result is saved")
        compare(panel.result[0], files.folder + "/nologs/nw2_3240.pos")
        verify(dataLines(panel.result[0]).length > 1700)
        compare(panel.processingTracker.logFilePath, "", "the service had no log of its own")
        compare(files.readText(victim), "precious field notes")
        compare(log.texts("critical"), [])
        verify(!byName("detailedErrorPopup", mainWindow).visible && !byName("internalErrorPopup", mainWindow).visible)
    }

    // A base that ran for 10 of the rover's 30 minutes (19:00:00 to
    // 19:10:00): the job is saved, and the page names both spans and the
    // rover epochs without base observations: the single-point epochs more
    // than 60 s (the longest a base record serves) from the base's time.
    function test_aBaseCoveringPartOfTheRoversTimeIsNamed() {
        var input = copies("partial")
        input.base = files.writeText("partial/nw1_part.07o",
                                     epochsWithin(files.readText(input.base), 19 * 3600, 19 * 3600 + 600))
        openWindow()
        var panel = kinematicPage()
        setInputs(panel, input)
        runJob(panel)
        verify(panel.hasResult(), panel.failureText)
        var lines = dataLines(panel.result[0])
        var uncovered = lines.filter(function(line) {
            var t = secondsOfDay(line)
            return t < 19 * 3600 - 60 || t > 19 * 3600 + 660
        })
        verify(uncovered.length > 1000, uncovered.length + " epochs without the base")
        verify(uncovered.every(function(line) { return line.trim().split(/\s+/)[5] === "5" }), "all single")
        var note = byName("resultNote", panel)
        verify(note.visible)
        compare(note.text, "The base observations cover only part of the rover's time: rover 2007-11-20 18:49:02 - "
                + "19:19:10, base 2007-11-20 19:00:00 - 19:10:00; " + uncovered.length + " of " + lines.length
                + " rover epochs have no base observations and are single-point positions")
        compare(byName("resultTitle", panel).text, "Kinematic solution")
        compare(log.texts("critical"), [])
    }

    // "Use base observations: Off", saved earlier and read again by the
    // next window: the page says so where the base would be, and the
    // result's title says what was computed.
    function test_savedSettingsWithoutTheBaseAreSaid() {
        var input = copies("single")
        delete input.base
        openWindow()
        var panel = kinematicPage()
        saveUseOfBase(panel, 1)
        closeWindow()

        openWindow()
        panel = kinematicPage()
        var note = byName("baseOffNote", panel)
        verify(note.visible, "the page says the base is off")
        compare(note.text, "Base observations: off - the job will compute single points")
        verify(!byName("baseArea", panel).visible)
        setInputs(panel, input)
        runJob(panel)
        compare(byName("resultTitle", panel).text, "Single-point solution (base observations off)")
        verify(dataLines(panel.result[0]).every(function(line) { return line.trim().split(/\s+/)[5] === "5" }))

        saveUseOfBase(panel, 0)
        verify(!note.visible)
        verify(byName("baseArea", panel).visible)
    }

    // Failures the services report read in plain words under the button:
    // no function names, no option paths.
    function test_failuresReadInPlainWords_data() {
        return [
            { tag: "navigation of another day", otherNav: true,
              shown: "Not saved: No position could be computed: the navigation file does not cover the time of the "
                     + "observations (it is of another day, or of other satellite systems). Choose the navigation "
                     + "file of the same day." },
            { tag: "base position at the earth's centre", ecefZero: true,
              shown: "Not saved: Base position is not valid: {0, 0, 0} (an ECEF position on the earth, 6300 to 6500 "
                     + "km from its centre). Correct it and run again." },
        ]
    }

    function test_failuresReadInPlainWords(data) {
        var folder = "plain-" + (data.otherNav ? "nav" : "ecef")
        var input = copies(folder)
        if (data.otherNav)
            input.nav = files.copyFile(files.dataPath(uofc2008 + "KREF0200.08n"), folder + "/KREF0200.08n")
        openWindow()
        var panel = kinematicPage()
        setInputs(panel, input)
        if (data.ecefZero) {
            var baseView = byName("baseView", panel).item
            tryVerify(function() { return baseView.preprocessor.receiverPosition.axis1 !== 0 }, 30000)
            choose(baseView.positionBox, Core.PostProcessingParams.XyzEcef)
            for (var axis = 1; axis <= 3; ++axis)
                typeInto(byName("axisInput" + axis, baseView), "0")
        }
        runJob(panel)
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 20000, "the failure reaches the user")
        closePopup(errorPopup)
        var failure = byName("failureMessage", panel)
        verify(failure.visible)
        compare(failure.text, data.shown)
        verify(!/\(\)|[a-z]+\.[a-z]+[A-Z]/.test(failure.text), "no function name or option path: " + failure.text)
        verify(!byName("showResultButton", panel).visible)
    }

    // A cancelled job says so where its results would have been named.
    function test_aCancelledJobSaysSo() {
        var input = copies("cancel")
        openWindow()
        var panel = kinematicPage()
        setInputs(panel, input)
        click(byName("startButton", panel))
        byName("cancelLink", panel).clicked()
        compare(panel.processingTracker.state, Core.ProcessingTracker.Aborted)
        tryCompare(panel, "look", "setup", 20000)
        var line = byName("failureMessage", panel)
        verify(line.visible)
        compare(line.text, "Cancelled")
        verify(!byName("showResultButton", panel).visible)
    }

    // The static solution of the tripod KREF against pillar NW1 is one
    // epoch; its tab's time range is the session's, from the rover file's
    // first epoch to its last (read from the file here).
    function test_aStaticSessionSpansItsEpochs() {
        var rover = files.copyFile(files.dataPath(uofc2008 + "KREF0200.08o"), "static/KREF0200.08o")
        var input = {
            rover: rover,
            base: files.copyFile(files.dataPath(uofc2008 + "NW1_0200.08o"), "static/NW1_0200.08o"),
            nav: files.copyFile(files.dataPath(uofc2008 + "NW1_0200.08n"), "static/NW1_0200.08n")
        }
        var epochs = files.readText(rover).split("\n").filter(function(line) { return /^ 08  1 20 /.test(line) })
        var clock = function(line) {
            var seconds = Math.round(parseInt(line.substring(10, 12)) * 3600 + parseInt(line.substring(13, 15)) * 60
                                     + parseFloat(line.substring(15, 26)))
            var pad = function(n) { return (n < 10 ? "0" : "") + n }
            return pad(Math.floor(seconds / 3600)) + ":" + pad(Math.floor(seconds / 60) % 60) + ":" + pad(seconds % 60)
        }
        openWindow()
        choose(byName("processingSelector"), 1)
        var panel = page("staticPage")
        setInputs(panel, input)
        runJob(panel)
        verify(panel.hasResult(), panel.failureText)
        compare(dataLines(panel.result[0]).length, 1, "one solution")
        compare(byName("resultTitle", panel).text, "Static solution")
        var browser = byName("plotBrowser")
        var tab = tabTexts().indexOf("KREF0200.pos")
        verify(tab >= 0, tabTexts().join(", "))
        var plot = browser.pageAt(tab).view.plot
        tryCompare(plot, "plotState", Plotting.RuvAruz.Ready, 60000)
        var expected = "20 Jan 2008 " + clock(epochs[0]) + "-" + clock(epochs[epochs.length - 1]) + "(GPST)"
        compare(expected, "20 Jan 2008 20:10:20-21:26:55(GPST)", "the file's own span")
        tryVerify(function() { return plotUtils.timeRangeToString(plot.timeRange) === expected }, 20000,
                  plotUtils.timeRangeToString(plot.timeRange))
        choose(byName("processingSelector"), 0)
    }
}
