import QtQuick 2.15
import QtTest 1.15

import qml.Studio.Components 1.0

// The drone data page: with its processing step skipped, an events file and
// a folder of photographs made from real drone JPEGs are tagged through the
// real service factory and phototack (exiftool reads the positions back), a
// photo whose XMP cannot be read is named over the plot area, a photo that
// cannot be tagged is named with its reason on the page; a drone log without
// camera events is processed and told to have nothing to tag.
JobTestCase {
    id: testCase
    name: "DroneDataFromTheWindow"

    // Three events, 2024-05-01 10:00:18-20 GPST (10:00:00-02 UTC).
    readonly property var events: [
        { time: "2024-05-01 10:00:18", latitude: 47.123456, longitude: -8.654321, height: 512.345, quality: 1 },
        { time: "2024-05-01 10:00:19", latitude: 47.124456, longitude: -8.656321, height: 509.345, quality: 1 },
        { time: "2024-05-01 10:00:20", latitude: 47.125456, longitude: -8.658321, height: 506.345, quality: 2 }
    ]

    function initTestCase() {
        verify(crashReports.start())
        if (files.dataPath("drone/exiftool_GPS.jpg") === "")
            skip("the drone photographs are not in the data folder")
    }

    // `count` photographs p1..pN in `folder`, captured one second apart
    // from 10:00:00 UTC.
    function photoFolder(folder, count) {
        var path = files.makeFolder(folder)
        for (var i = 0; i < count; ++i) {
            var photo = files.copyFile(files.dataPath("drone/exiftool_GPS.jpg"), folder + "/p" + (i + 1) + ".jpg")
            var time = "2024:05:01 10:00:0" + i
            var made = files.run("/usr/bin/exiftool", ["-m", "-q", "-overwrite_original",
                                                       "-ExifIFD:DateTimeOriginal=" + time, photo])
            compare(made.code, 0, made.errors)
        }
        return path
    }

    function taggingPanel() {
        choose(byName("processingSelector"), 2)
        var drone = page("dronePage")
        click(byName("skipLink", drone.processingStep))
        tryCompare(drone.geotaggingStep, "state", "active")
        return drone.geotaggingStep.item
    }

    function gpsOf(path) {
        var read = files.run("/usr/bin/exiftool", ["-n", "-s3", "-GPS:GPSLatitude", "-GPS:GPSLongitude",
                                                   "-GPS:GPSLongitudeRef", path])
        compare(read.code, 0, read.errors)
        var lines = read.output.trim().split("\n")
        return { latitude: parseFloat(lines[0]), longitude: parseFloat(lines[1]) * (lines[2] === "W" ? -1 : 1) }
    }

    function test_tagPhotosWithTheEventPositions() {
        var eventsFile = files.writeSolution("tagging/events.pos", events)
        var photos = photoFolder("tagging/photos", 3)
        openWindow()
        var panel = taggingPanel()
        var start = byName("startButton", panel)
        drop(area(panel, "timestampsArea"), [eventsFile])
        drop(byName("photoFolderArea", panel), [photos])
        tryVerify(function() { return start.enabled }, 30000, "events and photos set")

        click(start)
        var tagged = files.folder + "/tagging/tagged_photos"
        tryVerify(function() { return panel.look === "finished" || files.list(tagged).length === 3 }, 60000)
        tryCompare(panel, "look", "setup", 10000)
        compare(files.list(tagged), ["p1.jpg", "p2.jpg", "p3.jpg"])
        for (var i = 0; i < 3; ++i) {
            var gps = gpsOf(tagged + "/p" + (i + 1) + ".jpg")
            verify(Math.abs(gps.latitude - events[i].latitude) < 2e-8, "latitude of p" + (i + 1) + ": " + gps.latitude)
            verify(Math.abs(gps.longitude - events[i].longitude) < 2e-8, "longitude of p" + (i + 1) + ": " + gps.longitude)
        }
        verify(!snackbar().visible, "every photo tagged whole: nothing to tell")
        compare(log.texts("critical"), [])
    }

    // p2 carries drone position tags in an XMP packet that does not read as
    // RDF (its rdf prefix is bound nowhere), which exiftool still reads.
    function test_aPhotoWhoseXmpCannotBeReadIsNamed() {
        var eventsFile = files.writeSolution("unreadable/events.pos", events)
        var photos = photoFolder("unreadable/photos", 3)
        var p2 = photos + "/p2.jpg"
        var made = files.run("/usr/bin/exiftool", ["-m", "-q", "-overwrite_original", "-XMP-drone-dji:GpsLatitude=1.5",
                                                   "-XMP-drone-dji:GpsLongitude=2.5", p2])
        compare(made.code, 0, made.errors)
        var broken = files.run("/usr/bin/python3", ["-c", "import sys; p = sys.argv[1]; b = open(p, 'rb').read(); "
                                                    + "assert b.count(b'xmlns:rdf=') == 1; "
                                                    + "open(p, 'wb').write(b.replace(b'xmlns:rdf=', b'xmlnz:rdf='))", p2])
        compare(broken.code, 0, broken.errors)
        openWindow()
        var panel = taggingPanel()
        var start = byName("startButton", panel)
        drop(area(panel, "timestampsArea"), [eventsFile])
        drop(byName("photoFolderArea", panel), [photos])
        tryVerify(function() { return start.enabled }, 30000, "events and photos set")

        click(start)
        var message = snackbar()
        tryVerify(function() { return message.visible }, 60000, "the job says how it ended")
        compare(message.text, "All 3 photos were tagged. The XMP metadata of p2.jpg could not be read: only its EXIF "
                              + "GPS position was written (its drone position tags were overwritten to match).")
        compare(message.status, ProcessingResultSnackbar.Warning)
        var tagged = files.folder + "/unreadable/tagged_photos/p2.jpg"
        var gps = gpsOf(tagged)
        verify(Math.abs(gps.latitude - events[1].latitude) < 2e-8, "EXIF latitude " + gps.latitude)
        var drone = files.run("/usr/bin/exiftool", ["-n", "-s3", "-XMP-drone-dji:GPSLatitude", tagged])
        compare(drone.output.trim(), "47.12445600", "the drone tag exiftool reads is the event's")
        compare(log.texts("critical"), [])
    }

    // p3's EXIF block is full (a user comment fills its segment): it cannot
    // take the GPS fields. The page names it with phototack's reason and
    // tells where the job's log is; alone in its folder, nothing is tagged
    // and the page says why in plain words, the photo still named.
    function test_aSkippedPhotoIsNamedWithItsReason() {
        var eventsFile = files.writeSolution("skipped/events.pos", events)
        var photos = photoFolder("skipped/photos", 3)
        var full = files.run("/usr/bin/exiftool", ["-m", "-q", "-overwrite_original",
                                                   "-ExifIFD:UserComment=" + new Array(64431).join("x"), photos + "/p3.jpg"])
        compare(full.code, 0, full.errors)
        var reason = "skipped p3.jpg: its EXIF block has no room for the GPS fields (64 kB limit)"
        openWindow()
        var panel = taggingPanel()
        var start = byName("startButton", panel)
        drop(area(panel, "timestampsArea"), [eventsFile])
        drop(byName("photoFolderArea", panel), [photos])
        tryVerify(function() { return start.enabled }, 30000, "events and photos set")
        click(start)
        tryVerify(function() { return panel.hasResult() }, 60000, "the job ends")
        tryCompare(panel, "look", "setup", 10000)
        compare(files.list(files.folder + "/skipped/tagged_photos"), ["p1.jpg", "p2.jpg"])
        var note = byName("resultNote", panel)
        verify(note.visible)
        compare(note.text, "2 of 3 photos were tagged. The others could not be tagged:
" + reason)
        var logLine = byName("logLocation", panel)
        verify(logLine.visible)
        var logFile = panel.processingTracker.logFilePath
        compare(logLine.text, "The job's log: " + logFile)
        verify(logFile.indexOf(log.launchFolder() + "/geotagging/geotagging_") === 0, logFile)
        tryVerify(function() { return files.readText(logFile).indexOf("p3.jpg") >= 0 }, 20000, "the log names the photo")
        var message = snackbar()
        tryVerify(function() { return message.visible }, 20000)
        compare(message.text, note.text)

        // Alone in its folder.
        var alone = files.makeFolder("skipped/alone")
        files.copyFile(photos + "/p3.jpg", "skipped/alone/p3.jpg")
        var one = files.writeSolution("skipped/one.pos", [events[2]])
        drop(byName("timestampsView", panel), [one])
        drop(byName("photoFolderView", panel), [alone])
        tryVerify(function() { return start.enabled }, 30000, "event and photo set")
        click(start)
        var failure = byName("failureMessage", panel)
        tryVerify(function() { return failure.visible }, 60000, "the job fails")
        compare(failure.text, "Not saved: The photo could not be tagged. Make sure it is one of the flight's JPEG "
                + "photos and that it can be written to.
" + reason)
        verify(byName("logLocation", panel).visible)
        var errorPopup = byName("detailedErrorPopup", mainWindow)
        tryVerify(function() { return errorPopup.visible }, 20000)
        closePopup(errorPopup)
    }

    function test_onePhotoFewerThanEvents() {
        var eventsFile = files.writeSolution("mismatch/events.pos", events)
        var photos = photoFolder("mismatch/photos", 2)
        openWindow()
        var panel = taggingPanel()
        drop(area(panel, "timestampsArea"), [eventsFile])
        drop(byName("photoFolderArea", panel), [photos])
        var caption = byName("mismatchCaption", panel)
        tryVerify(function() { return caption.visible }, 30000, "the mismatch shows")
        compare(caption.text, "Must contain 3 photos")
        verify(byName("photoFolderView", panel).alarmMode, "red folder border")
        verify(!byName("startButton", panel).enabled)
        tryCompare(eventsWith("Events and images number mismatch: 3, 2"), "length", 1, 30000)
        compare(eventsWith("Events and images number mismatch: 3, 2")[0].level, "warning")
    }

    function test_droneLogWithoutEventsHasNothingToTag() {
        var yamatogawa = "relative/gogps_yamatogawa_2010-006_1Hz/"
        if (files.dataPath(yamatogawa + "yamatogawa_rover.obs") === "")
            skip("the Yamatogawa files are not in the data folder")
        var rover = files.copyFile(files.dataPath(yamatogawa + "yamatogawa_rover.obs"), "noevents/yamatogawa_rover.obs")
        var base = files.copyFile(files.dataPath(yamatogawa + "yamatogawa_master.obs"), "noevents/yamatogawa_master.obs")
        var nav = files.copyFile(files.dataPath(yamatogawa + "brdc0060.10n"), "noevents/brdc0060.10n")
        openWindow()
        choose(byName("processingSelector"), 2)
        var drone = page("dronePage")
        tryCompare(drone.processingStep, "state", "active")
        var panel = drone.processingStep.item
        drop(area(panel, "roverArea"), [rover])
        drop(area(panel, "baseArea"), [base])
        drop(area(panel, "navArea"), [nav])
        var start = byName("startButton", panel)
        tryVerify(function() { return start.enabled }, 30000, "rover, base and navigation set")

        click(start)
        var message = snackbar()
        tryVerify(function() { return message.visible }, 120000, "the processing step says how it ended")
        compare(message.text, "No camera events in the drone log \u201Cyamatogawa_rover.obs\u201D: there are no photos to tag")
        compare(message.status, ProcessingResultSnackbar.Warning)
        // The step stays open for another log; the solution is kept and shown.
        compare(drone.processingStep.state, "active")
        compare(drone.geotaggingStep.state, "")
        compare(panel.result, [files.folder + "/noevents/yamatogawa_rover.pos"])
        verify(files.list(files.folder + "/noevents").indexOf("yamatogawa_rover.pos") >= 0)
        tryVerify(function() { return tabTexts().indexOf("yamatogawa_rover.pos") >= 0 }, 20000, tabTexts().join(", "))
        compare(log.texts("critical"), [])
    }
}
