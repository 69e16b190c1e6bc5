import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import qml.Studio.Components 1.0

// The Stop & Go page with its processing step skipped: a solution at hand
// and a points table of the field app give the corrected table through the
// real service factory and haltwise, and the result message says how many
// points were averaged.
JobTestCase {
    id: testCase
    name: "StopAndGoFromTheWindow"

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
        compare(message.text, data.inside + " points out of 10 were averaged in\u00A0FIX")
        compare(message.status, data.status)
        var corrected = dataLines(files.folder + "/" + data.inside + "/points_corrected.csv")
        compare(corrected.length, 11)
        // P0 spans 07:20:18-07:20:28 GPST: the mean of heights 118..128.
        compare(corrected[1].split(",")[0], "P0")
        compare(corrected[1].split(",")[6], "123.000")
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
