import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import qml.Studio.Utils 1.0

// The script utilities: display texts, numbers, settings reads, list and
// object-tree helpers, the signal multiplexor and the wheel controller.
Item {
    width: 200
    height: 200

    Core.RinexNameFilterHandler { id: nameFilterHandler }

    // A settings object as a restarted program sees it: values come back as
    // texts.
    QtObject {
        id: storedSettings
        property var values: ({})
        function value(key, defaultValue) {
            return values.hasOwnProperty(key) ? values[key] : defaultValue
        }
    }

    Column {
        id: tree
        Item { id: firstLeaf; signal clicked(); signal textChanged() }
        Row {
            TextInput { id: input }
            Item { id: secondLeaf; signal clicked() }
        }
    }

    QtObject {
        id: emitter
        signal fired(int value)
    }

    SignalMultiplexor {
        id: multiplexor
        itemsToTrack: [tree]
        signalsToTrack: ["clicked", "textChanged"]
    }

    SignalSpy { id: triggeredSpy; target: multiplexor; signalName: "triggered" }

    Item {
        id: wheelArea
        width: 100
        height: 100

        Item {
            id: flickTarget
            property var flicks: []
            function flick(xVelocity, yVelocity) {
                flicks.push([xVelocity, yVelocity])
            }
        }

        WheelController {
            id: wheelController
            target: flickTarget
        }
    }

    TestCase {
        id: testCase
        name: "StyleAndUtilities"
        when: windowShown

        function test_displayTexts_data() {
            var P = Core.PostProcessingParams
            var rows = [
                ["filterType", P.Forward, "Forward"], ["filterType", P.Backward, "Backward"],
                ["filterType", P.Combined, "Combined"], ["filterType", 3, "", "No such filter type 3"],
                ["gpsAr", P.Continuous, "Continuous"], ["gpsAr", P.FixAndHold, "Fix and Hold"],
                ["gpsAr", 2, "", "No such GPS ambiguity resolution 2"],
                ["gloAr", P.GloArOn, "On"], ["gloAr", P.GloArOff, "Off"], ["gloAr", P.GloFixAndHold, "Fix and Hold"],
                ["gloAr", -1, "", "No such GLONASS ambiguity resolution -1"],
                ["bdsAr", P.BdsArOn, "On"], ["bdsAr", P.BdsArOff, "Off"],
                ["bdsAr", 2, "", "No such BDS ambiguity resolution 2"],
                ["solutionFormat", P.Llh, "Lat/Lon/Height"], ["solutionFormat", P.Xyz, "X/Y/Z-ECEF"],
                ["solutionFormat", P.Enu, "E/N/U-Baseline"], ["solutionFormat", P.Nmea, "NMEA0183"],
                ["solutionFormat", 4, "", "No such solution format 4"],
                ["timeFormat", P.GpstWeeksSecs, "ww ssss GPST"], ["timeFormat", P.Gpst, "hh:mm:ss GPST"],
                ["timeFormat", P.Utc, "hh:mm:ss UTC"], ["timeFormat", P.Jst, "hh:mm:ss JST"],
                ["timeFormat", 4, "", "No such time format 4"],
                ["latLonFormat", P.Degrees, "ddd.ddddddd"], ["latLonFormat", P.Dms, "ddd mm ss.sss"],
                ["latLonFormat", 2, "", "No such latitude/longitude format 2"],
                ["staticModeSolution", P.AllSolutions, "All solutions"], ["staticModeSolution", P.SingleSolution, "One best"],
                ["staticModeSolution", 2, "", "No such solution for static mode 2"],
                ["debugTraceLevel", P.TraceOff, "Off"], ["debugTraceLevel", P.Lvl1, "Level 1"],
                ["debugTraceLevel", P.Lvl2, "Level 2"], ["debugTraceLevel", P.Lvl3, "Level 3"],
                ["debugTraceLevel", P.Lvl4, "Level 4"], ["debugTraceLevel", P.Lvl5, "Level 5"],
                ["debugTraceLevel", 6, "", "No such debug trace level 6"],
                ["qualityValue", Core.StopAndGoParams.Fix, "FIX"], ["qualityValue", Core.StopAndGoParams.Float, "FLOAT"],
                ["qualityValue", Core.StopAndGoParams.Single, "SINGLE"],
                ["qualityValue", Core.StopAndGoParams.AllQuality, "", "No such quality value 255"],
                ["positioningMode", P.Single, "Single"], ["positioningMode", P.Kinematic, "Kinematic"],
                ["positioningMode", P.Static, "Static"], ["positioningMode", 3, "", "No such positioning mode 3"],
                ["positioningOption", P.LatLonHgt, "Lat/Lon/Height, dd"],
                ["positioningOption", P.LatLonHgtDms, "Lat/Lon/Height, dms"],
                ["positioningOption", P.XyzEcef, "X/Y/Z ECEF, m"], ["positioningOption", P.RinexHeader, "RINEX Header Position"],
                ["positioningOption", 4, "", "No such positioning option 4"],
                ["receiverType", Core.AntennaInfo.Unknown, "Unknown"], ["receiverType", Core.AntennaInfo.NemraQ, "Q+/Q2"],
                ["receiverType", Core.AntennaInfo.NemraTx, "TX/TX+"], ["receiverType", Core.AntennaInfo.NemraTx5, "TX5"],
                ["receiverType", Core.AntennaInfo.NemraTx5Plus, "TX5+"], ["receiverType", Core.AntennaInfo.NemraTx7, "TX7"],
                ["receiverType", 6, "", "No such receiver type 6"],
            ]
            return rows.map(function(row) {
                return { tag: row[0] + " " + row[1], fn: row[0], value: row[1], text: row[2], warning: row[3] }
            })
        }

        function test_displayTexts(data) {
            if (data.warning)
                ignoreWarning(data.warning)
            compare(Stringify[data.fn](data.value), data.text)
        }

        function test_enumerations() {
            compare([Modes.KinematicMode, Modes.StaticMode, Modes.StopAndGoMode, Modes.GeotaggingMode, Modes.ConverterMode],
                    [0, 1, 2, 3, 4])
            compare([Modifiers.None, Modifiers.PostProcessingWithMrkFile], [0, 1])
        }

        function test_numbers_data() {
            return [
                { tag: "trailing letters", text: "12.5abc", number: 12.5, numeric: false },
                { tag: "letters only", text: "abc", number: 0, numeric: false },
                { tag: "blanks around", text: " 7 ", number: 7, numeric: true },
                { tag: "empty", text: "", number: 0, numeric: false },
                { tag: "exponent", text: "-3.5e2", number: -350, numeric: true },
                { tag: "comma", text: "1,5", number: 1, numeric: false },
            ]
        }

        function test_numbers(data) {
            compare(Numbers.getNumberOrZero(data.text), data.number)
            compare(Numbers.isNumeric(data.text), data.numeric)
        }

        function test_settingsReads_data() {
            return [
                { tag: "bool stored", fn: "getBoolFromSettings", stored: true, fallback: false, expected: true },
                { tag: "bool text true", fn: "getBoolFromSettings", stored: "true", fallback: false, expected: true },
                { tag: "bool text false", fn: "getBoolFromSettings", stored: "false", fallback: true, expected: false },
                { tag: "bool number", fn: "getBoolFromSettings", stored: 1, fallback: true, expected: false },
                { tag: "bool missing", fn: "getBoolFromSettings", fallback: true, expected: true },
                { tag: "int text", fn: "getIntFromSettings", stored: "42", fallback: 5, expected: 42 },
                { tag: "int fraction", fn: "getIntFromSettings", stored: "12.7", fallback: 5, expected: 12 },
                { tag: "int not a number", fn: "getIntFromSettings", stored: "abc", fallback: 5, expected: 5 },
                { tag: "int missing", fn: "getIntFromSettings", fallback: 35, expected: 35 },
                { tag: "float text", fn: "getFloatFromSettings", stored: "2.5", fallback: 0, expected: 2.5 },
                { tag: "float not a number", fn: "getFloatFromSettings", stored: "x", fallback: 1.5, expected: 1.5 },
            ]
        }

        function test_settingsReads(data) {
            storedSettings.values = data.hasOwnProperty("stored") ? { key: data.stored } : {}
            compare(SettingsUtils[data.fn](storedSettings, "key", data.fallback), data.expected)
        }

        function test_arrays() {
            var sequence = nameFilterHandler.toNative(["Logs (*.ubx)"])
            verify(QmlUtils.isArray([]))
            verify(QmlUtils.isArray(sequence), "a list from native code")
            verify(!QmlUtils.isArray("abc"))
            verify(!QmlUtils.isArray({ length: 0 }))
            verify(!QmlUtils.isArray(null))
            verify(QmlUtils.isEmptyArray([]))
            verify(!QmlUtils.isEmptyArray(sequence))
            compare(QmlUtils.getFirstStringFromArrayOrEmpty(sequence), "Logs (*.ubx)")
            compare(QmlUtils.getFirstStringFromArrayOrEmpty([5, "a"]), "")
            compare(QmlUtils.getFirstStringFromArrayOrEmpty([]), "")
            compare(QmlUtils.getFirstStringFromArrayOrEmpty("abc"), "")
            compare(QmlUtils.flatten([[1, 2], [], sequence, 3]), [1, 2, "Logs (*.ubx)", 3])
        }

        function test_findIndexInQmlList() {
            compare(QmlUtils.findIndexInQmlList(tree.children, function(item) { return item === firstLeaf }), 0)
            compare(QmlUtils.findIndexInQmlList(tree.children, function() { return false }), -1)
            var error = null
            try {
                QmlUtils.findIndexInQmlList(tree.children, "firstLeaf")
            } catch (e) {
                error = e
            }
            verify(error instanceof TypeError)
            compare(error.message, "findIndexInQmlList(list, predicate): predicate must be a function")
        }

        function test_connectOnce() {
            var calls = []
            QmlUtils.connectOnce(emitter.fired, function(value) { calls.push(value) })
            emitter.fired(1)
            emitter.fired(2)
            compare(calls, [1])
        }

        function test_signalsOfObjectTrees() {
            var seen = []
            var slot = function() { seen.push("x") }
            var visited = []
            QmlUtils.crawlObject(tree, function(item) { visited.push(item) })
            compare(visited.length, 5)
            compare(visited[0], tree)
            compare(visited[1], firstLeaf)
            compare(visited[3], input)

            QmlUtils.connectSignalToObjTree(tree, "clicked", slot)
            firstLeaf.clicked()
            secondLeaf.clicked()
            compare(seen.length, 2)
            QmlUtils.disconnectSignalFromObjTree(tree, "clicked", slot)
            firstLeaf.clicked()
            compare(seen.length, 2)
        }

        function test_signalMultiplexor() {
            triggeredSpy.clear()
            input.text = "a"
            firstLeaf.clicked()
            compare(triggeredSpy.count, 0, "disconnected at first")

            multiplexor.connect()
            input.text = "b"
            compare(triggeredSpy.count, 1)
            secondLeaf.clicked()
            compare(triggeredSpy.count, 2)
            // The first listed signal an object has is the one tracked.
            firstLeaf.textChanged()
            compare(triggeredSpy.count, 2)
            firstLeaf.clicked()
            compare(triggeredSpy.count, 3)

            multiplexor.disconnect()
            input.text = "c"
            firstLeaf.clicked()
            secondLeaf.clicked()
            compare(triggeredSpy.count, 3)
        }

        function test_wheelController() {
            flickTarget.flicks = []
            // One eighth of a degree per unit, scaled by 50: 24 units give 150.
            mouseWheel(wheelArea, 50, 50, 0, 24, Qt.NoButton)
            compare(flickTarget.flicks.length, 0, "150 is collected")
            mouseWheel(wheelArea, 50, 50, 0, 24, Qt.NoButton)
            compare(flickTarget.flicks.length, 1, "300 passes 200")
            compare(flickTarget.flicks[0], [0, 300])

            // The pause after the last flick has ended (its timer has fired:
            // on a loaded machine that can take longer than its 50 ms).
            var pause = findChild(wheelController, "wheelPause")
            verify(pause !== null)
            wait(80)
            tryVerify(function() { return !pause.running }, 10000)
            // The second step must fall inside the pause the first one
            // starts: the pause is stretched for it, so that a loaded
            // machine delivering the two events 50 ms apart cannot pass it.
            var interval = pause.interval
            pause.interval = 600000
            mouseWheel(wheelArea, 50, 50, 0, -120, Qt.NoButton)
            verify(pause.running, "a flick starts the pause")
            mouseWheel(wheelArea, 50, 50, 0, -120, Qt.NoButton)
            compare(flickTarget.flicks.length, 2, "two large steps within the pause give one flick")
            compare(flickTarget.flicks[1], [0, -750])
            pause.stop()
            pause.interval = interval
        }
    }
}
