import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import qml.Studio.Components 1.0

// The Stop & Go page: the UofC rover (a log without camera time marks)
// processed in step 1 through the real service factory and corvane, its
// solution handed to step 2 and averaged by haltwise into the corrected
// table; with step 1 skipped, a solution at hand and a points table of the
// field app give the corrected table and the result message says how many
// points were averaged; points tables the job could not average are
// explained on the page and keep "Start" disabled.
JobTestCase {
    id: testCase
    name: "StopAndGoFromTheWindow"

    function initTestCase() {
        if (files.dataPath(uofc + "nw2_3240.07o") === "")
            skip("the UofC files are not in the data folder")
    }

    // A minute of fixed epochs, 2025-01-01 07:20:00-07:21:00 GPST (10:19:42
    // to 10:20:42 at UTC+03:00).
    function minuteSolution(name) {
        var epochs = []
        for (var i = 0; i <= 60; ++i) {
            epochs.push({ time: "2025-01-01 07:20:" + (i < 10 ? "0" : "") + i, latitude: 48.2,
                          longitude: 16.37, height: 100 + i, quality: 1 })
        }
        epochs[60].time = "2025-01-01 07:21:00"
        return files.writeSolution(name, epochs)
    }

    // A points table of ten points, `inside` of them within the minute.
    function pointsTable(name, inside) {
        var lines = ["Name,Antenna height,Averaging start,Averaging end"]
        for (var i = 0; i < 10; ++i) {
            var start = i < inside ? "2025-01-01 10:20:0" + (i % 10) + " UTC+03:00" : "2025-01-01 12:00:00 UTC+03:00"
            var end = i < inside ? "2025-01-01 10:20:1" + (i % 10) + " UTC+03:00" : "2025-01-01 12:00:10 UTC+03:00"
            lines.push("P" + i + ",0," + start + "," + end)
        }
        return files.writeText(name, lines.join("\n") + "\n")
    }

    // The averaging step of the page, the processing step skipped.
    function averagingPanel() {
        choose(byName("processingSelector"), 3)
        var stopAndGo = page("stopAndGoPage")
        verify(stopAndGo.visible)
        click(byName("skipLink", stopAndGo.processingStep))
        compare(stopAndGo.processingStep.state, "skipped")
        tryCompare(stopAndGo.averagingStep, "state", "active")
        return stopAndGo.averagingStep.item
    }

    // Seconds of a solution line's GPS time ("2007/11/20 18:55:14.000").
    function gpsSeconds(fields) {
        var date = fields[0].split("/"), time = fields[1].split(":")
        return Date.UTC(Number(date[0]), Number(date[1]) - 1, Number(date[2]), Number(time[0]), Number(time[1]),
                        0) / 1000 + parseFloat(time[2])
    }

    // Mean latitude, longitude and height of the solution's epochs from
    // `first` to `last` GPS seconds, both included.
    function meanOf(solution, first, last) {
        var sums = [0, 0, 0], count = 0
        var lines = dataLines(solution)
        for (var i = 0; i < lines.length; ++i) {
            var fields = lines[i].trim().split(/\s+/)
            var t = gpsSeconds(fields)
            if (t < first || t > last)
                continue
            for (var k = 0; k < 3; ++k)
                sums[k] += parseFloat(fields[2 + k])
            ++count
        }
        verify(count > 50, count + " epochs in the window")
        return sums.map(function(sum) { return sum / count })
    }

    function test_processedSolutionIsAveragedIntoTheCorrectedTable() {
        var rover = files.copyFile(files.dataPath(uofc + "nw2_3240.07o"), "processed/nw2_3240.07o")
        var base = files.copyFile(files.dataPath(uofc + "nw1_3240.07o"), "processed/nw1_3240.07o")
        var nav = files.copyFile(files.dataPath(uofc + "nw1_3240.07n"), "processed/nw1_3240.07n")
        // Two points on the rover's pillar, in Calgary's zone; 14 leap
        // seconds in 2007: 18:55:00 UTC is 18:55:14 GPST.
        var points = files.writeText("processed/points.csv", [
            "Name,Code,Antenna height,Antenna height units,Averaging start,Averaging end",
            "N2a,PT,1.289,m,2007-11-20 11:55:00 UTC-07:00,2007-11-20 11:56:00 UTC-07:00",
            "N2b,PT,1.289,m,2007-11-20 12:05:00 UTC-07:00,2007-11-20 12:06:00 UTC-07:00"].join("\n") + "\n")
        openWindow()
        choose(byName("processingSelector"), 3)
        var stopAndGo = page("stopAndGoPage")
        tryCompare(stopAndGo.processingStep, "state", "active")
        var processing = stopAndGo.processingStep.item
        drop(area(processing, "roverArea"), [rover])
        drop(area(processing, "baseArea"), [base])
        drop(area(processing, "navArea"), [nav])
        var process = byName("startButton", processing)
        tryVerify(function() { return process.enabled }, 30000, "rover, base and navigation set")

        click(process)
        // The solution alone (no time marks, no events file) completes the
        // step and opens the averaging with it.
        tryCompare(stopAndGo.processingStep, "state", "completed", 120000, "the processing step ends")
        var solution = files.folder + "/processed/nw2_3240.pos"
        compare(processing.result, [solution])
        tryCompare(stopAndGo.averagingStep, "state", "active")
        var averaging = stopAndGo.averagingStep.item
        compare(averaging.stopAndGo.solutionPath, solution)
        compare(byName("fileName", byName("solutionView", averaging)).text, "nw2_3240.pos")

        drop(area(averaging, "csvArea"), [points])
        click(byName("qualityFLOAT", averaging))
        click(byName("qualitySINGLE", averaging))
        var start = byName("startButton", averaging)
        tryVerify(function() { return start.enabled }, 20000, "solution and points set")
        click(start)
        var message = snackbar()
        tryVerify(function() { return message.visible }, 60000, "the result message shows")
        compare(message.text, "2 points out of 2 were averaged in\u00A0SINGLE, FLOAT, FIX")
        compare(message.status, ProcessingResultSnackbar.Success)

        // Each point: the mean of every epoch of its window, its height less
        // the antenna height.
        var corrected = dataLines(files.folder + "/processed/points_corrected.csv")
        compare(corrected.length, 3)
        var header = corrected[0].split(",")
        var windows = [[Date.UTC(2007, 10, 20, 18, 55, 14) / 1000, Date.UTC(2007, 10, 20, 18, 56, 14) / 1000],
                       [Date.UTC(2007, 10, 20, 19, 5, 14) / 1000, Date.UTC(2007, 10, 20, 19, 6, 14) / 1000]]
        for (var p = 0; p < 2; ++p) {
            var cells = corrected[1 + p].split(",")
            var mean = meanOf(solution, windows[p][0], windows[p][1])
            var latitude = parseFloat(cells[header.indexOf("Latitude")])
            var longitude = parseFloat(cells[header.indexOf("Longitude")])
            var height = parseFloat(cells[header.indexOf("Ellipsoidal height")])
            // 8 decimals of a degree and 3 of a metre, as the table keeps them.
            verify(Math.abs(latitude - mean[0]) <= 6e-9, cells[0] + " latitude " + latitude + " vs " + mean[0])
            verify(Math.abs(longitude - mean[1]) <= 6e-9, cells[0] + " longitude " + longitude + " vs " + mean[1])
            verify(Math.abs(height - (mean[2] - 1.289)) <= 6e-4, cells[0] + " height " + height)
        }
        compare(log.texts("critical"), [])
    }

    function test_averagingReportsThePointsInsideTheSolution_data() {
        return [
            { tag: "eight of ten", inside: 8, status: ProcessingResultSnackbar.Warning },
            { tag: "all ten", inside: 10, status: ProcessingResultSnackbar.Success },
        ]
    }

    function test_averagingReportsThePointsInsideTheSolution(data) {
        var solution = minuteSolution(data.inside + "/minute.pos")
        var points = pointsTable(data.inside + "/points.csv", data.inside)
        openWindow()
        var panel = averagingPanel()
        var start = byName("startButton", panel)
        verify(!start.enabled)
        drop(area(panel, "solutionArea"), [solution])
        drop(area(panel, "csvArea"), [points])
        tryVerify(function() { return start.enabled }, 20000, "solution and points set")

        click(start)
        var message = snackbar()
        tryVerify(function() { return message.visible }, 60000, "the result message shows")
        // The points not averaged, each named with why, over the plot and
        // on the page.
        var notAveraged = []
        for (var p = data.inside; p < 10; ++p) {
            notAveraged.push("Point " + (p + 1) + " (\"P" + p + "\") was not averaged: its window ('2025-01-01 12:00:00 "
                             + "UTC+03:00' to '2025-01-01 12:00:10 UTC+03:00') lies outside the solution (2025-01-01 "
                             + "07:20:00 - 07:21:00 GPST)")
        }
        compare(message.text, [data.inside + " points out of 10 were averaged in\u00A0FIX"].concat(notAveraged).join("\n"))
        compare(message.status, data.status)
        var note = byName("resultNote", panel)
        compare(note.visible, notAveraged.length > 0)
        compare(note.text, notAveraged.join("\n"))
        var corrected = dataLines(files.folder + "/" + data.inside + "/points_corrected.csv")
        compare(corrected.length, 11)
        // P0 spans 07:20:18-07:20:28 GPST: the mean of heights 118..128.
        compare(corrected[1].split(",")[0], "P0")
        compare(corrected[1].split(",")[6], "123.000")
        compare(log.texts("critical"), [])
    }

    // One point averaged, one whose window holds only float epochs: the
    // count in the singular, and the point not averaged named with why and
    // how many epochs its window held (GPST 07:20:31-07:20:39: epochs 31 to
    // 39 of the fixture, float).
    function test_aPointWithOnlyFloatEpochsIsNamed() {
        var epochs = []
        for (var i = 0; i <= 60; ++i) {
            epochs.push({ time: "2025-01-01 07:20:" + (i < 10 ? "0" : "") + i, latitude: 48.2, longitude: 16.37,
                          height: 100 + i, quality: i >= 30 && i <= 40 ? 2 : 1 })
        }
        epochs[60].time = "2025-01-01 07:21:00"
        var solution = files.writeSolution("float/minute.pos", epochs)
        var points = files.writeText("float/points.csv", ["Name,Antenna height,Averaging start,Averaging end",
            "P0,0,2025-01-01 10:19:42 UTC+03:00,2025-01-01 10:19:52 UTC+03:00",
            "P1,0,2025-01-01 10:20:13 UTC+03:00,2025-01-01 10:20:21 UTC+03:00"].join("\n") + "\n")
        openWindow()
        var panel = averagingPanel()
        drop(area(panel, "solutionArea"), [solution])
        drop(area(panel, "csvArea"), [points])
        var start = byName("startButton", panel)
        tryVerify(function() { return start.enabled }, 20000, "solution and points set")
        click(start)
        var message = snackbar()
        tryVerify(function() { return message.visible }, 60000, "the result message shows")
        var why = "Point 2 (\"P1\") was not averaged: its window holds only 9 FLOAT epochs, none of the chosen "
                  + "quality (FIX)"
        compare(message.text, "1 point out of 2 was averaged in\u00A0FIX\n" + why)
        compare(message.status, ProcessingResultSnackbar.Warning)
        compare(byName("resultNote", panel).text, why)
        var corrected = dataLines(files.folder + "/float/points_corrected.csv")
        compare(corrected[2].split(",").slice(4), ["", "", "", "NONE", "", "", "", ""])
    }

    // Points tables the job could not average: the reason on the page,
    // naming the columns, or the point and the expected time form, and
    // "Start" disabled; a good table then enables it.
    function test_pointsTablesThatCannotBeAveragedAreExplained() {
        var header = "Name,Antenna height,Averaging start,Averaging end"
        var start = "2025-01-01 10:20:00 UTC+03:00", end = "2025-01-01 10:20:10 UTC+03:00"
        var form = "Expected YYYY-MM-DD hh:mm:ss UTC+hh:mm, as in 2025-01-01 10:20:30 UTC+03:00."
        var cases = [
            { name: "empty.csv", text: "", problem: "The file \"empty.csv\" is empty." },
            { name: "columns.csv", text: "Name,Antenna height,Averaging start\nP0,0," + start + "\n",
              problem: "The file \"columns.csv\" has no column \"Averaging end\". Stop & Go needs the columns "
                       + "\"Averaging start\", \"Averaging end\" and \"Antenna height\" of a Vexal Trove project." },
            { name: "time.csv", text: header + "\nP0,0," + start + "," + end + "\nP1,0,2025-01-01 10:20," + end + "\n",
              problem: "Point 2 (\"P1\"): the averaging start \"2025-01-01 10:20\" is not a time. " + form },
            { name: "order.csv", text: header + "\nP0,0," + end + "," + start + "\n",
              problem: "Point 1 (\"P0\"): the averaging ends (" + start + ") before it starts (" + end + ")." },
        ]
        openWindow()
        var panel = averagingPanel()
        var startButton = byName("startButton", panel)
        drop(area(panel, "solutionArea"), [minuteSolution("bad/minute.pos")])
        for (var i = 0; i < cases.length; ++i) {
            var path = files.writeText("bad/" + cases[i].name, cases[i].text)
            if (i === 0)
                drop(area(panel, "csvArea"), [path])
            else
                drop(byName("csvView", panel).item, [path])
            var view = byName("csvView", panel).item
            var problem = byName("csvProblem", view)
            tryCompare(problem, "text", cases[i].problem, 20000)
            verify(problem.visible, cases[i].name)
            verify(view.alarmMode, "red border for " + cases[i].name)
            verify(!startButton.enabled, "no start with " + cases[i].name)
        }
        drop(byName("csvView", panel).item, [pointsTable("bad/points.csv", 10)])
        tryVerify(function() { return startButton.enabled }, 20000, "a table that can be averaged")
        verify(!byName("csvProblem", byName("csvView", panel).item).visible)
        // Nothing was reported as an internal error on the way.
        compare(log.texts("critical"), [])
    }

    function test_noQualityLeavesNothingToAverage() {
        openWindow()
        var panel = averagingPanel()
        drop(area(panel, "solutionArea"), [minuteSolution("quality/minute.pos")])
        drop(area(panel, "csvArea"), [pointsTable("quality/points.csv", 10)])
        var start = byName("startButton", panel)
        tryVerify(function() { return start.enabled }, 20000)
        var boxes = ["qualityFIX", "qualityFLOAT", "qualitySINGLE"].map(function(name) { return byName(name, panel) })
        compare(boxes.map(function(box) { return box.checked }), [true, false, false], "FIX by default")
        click(boxes[0])
        verify(!start.enabled, "no quality")
        click(boxes[2])
        verify(start.enabled, "SINGLE")
        click(boxes[2])
        click(boxes[0])
        verify(start.enabled)
    }
}
