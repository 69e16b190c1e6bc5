import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Components 1.0
import VexalTesting 1.0

// The settings views of the job popups: log crop, satellite systems and
// results folder, reading and writing their keys in the popup's settings.
Item {
    id: root
    width: 900
    height: 400

    // What the views use of a QML Settings object.
    Component {
        id: settingsComponent
        QtObject {
            property var store: ({})
            function value(key, defaultValue) {
                return store.hasOwnProperty(key) ? store[key] : defaultValue
            }
            function setValue(key, value) {
                store[key] = value
            }
        }
    }

    // What the log crop view reads of a RINEX header preprocessor.
    QtObject {
        id: header
        property var firstObsTime: new Date(Date.UTC(2007, 10, 20, 18, 49, 2))
        property var lastObsTime: new Date(Date.UTC(2007, 10, 20, 19, 19, 10))
        signal finished()
    }

    Component {
        id: logCropComponent
        LogCropView {}
    }

    Component {
        id: navSysComponent
        NavSysSelectionView {}
    }

    Component {
        id: outputDirComponent
        OutputDirSelectionView {
            width: 400
        }
    }

    UI.Clipboard {
        id: clipboard
    }

    TestFiles {
        id: files
    }

    DialogHands {
        id: hands
    }

    TestCase {
        name: "SettingsViews"
        when: windowShown

        function cleanup() {
            hands.closeAll()
        }

        function settingsWith(store) {
            return createTemporaryObject(settingsComponent, root, { store: store })
        }

        function logCrop(store) {
            var settings = settingsWith(store)
            var view = createTemporaryObject(logCropComponent, root, { settings: settings, preprocessor: header })
            verify(view !== null)
            return { view: view, settings: settings }
        }

        function field(view, name) {
            return findChild(view, name)
        }

        function test_logCropBothOff() {
            var made = logCrop({ dateStart: "2021.03.14", timeStart: "09:26:53", timeInterval: 5 })
            compare(made.view.getStartTime().getTime(), 0)
            compare(made.view.getEndTime().getTime(), 0)
            compare(made.view.getTimeInterval(), 0)
        }

        function test_logCropStoredWindow() {
            var made = logCrop({ startTimeEnabled: "true", endTimeEnabled: true, intervalEnabled: "true",
                                 dateStart: "2021.03.14", timeStart: "09:26:53", dateEnd: "2021.03.14",
                                 timeEnd: "10:00:00", timeInterval: "0.5" })
            compare(made.view.getStartTime().getTime(), Date.UTC(2021, 2, 14, 9, 26, 53))
            compare(made.view.getEndTime().getTime(), Date.UTC(2021, 2, 14, 10, 0, 0))
            compare(made.view.getTimeInterval(), 0.5)
            compare(field(made.view, "intervalCombo").editText, "0.5")
        }

        function test_logCropShownTexts_data() {
            return [
                { tag: "one-digit month", date: "2021.3.05", time: "09:26:53", shownDate: "yyyy.mm.dd", shownTime: "09:26:53" },
                { tag: "one-digit hour", date: "2021.03.05", time: "9:26:53", shownDate: "2021.03.05", shownTime: "hh:mm:ss" },
                { tag: "nothing stored", shownDate: "yyyy.mm.dd", shownTime: "hh:mm:ss" },
            ]
        }

        function test_logCropShownTexts(data) {
            var store = {}
            if (data.date !== undefined)
                store = { dateStart: data.date, timeStart: data.time, dateEnd: data.date, timeEnd: data.time }
            var made = logCrop(store)
            compare(field(made.view, "startDate").text, data.shownDate)
            compare(field(made.view, "startTime").text, data.shownTime)
            compare(field(made.view, "endDate").text, data.shownDate)
            compare(field(made.view, "endTime").text, data.shownTime)
        }

        function test_logCropPaste() {
            var made = logCrop({})
            var saved = clipboard.text
            field(made.view, "fromBox").checked = true
            clipboard.text = "Start: 2021.03.14 09:26:53 UTC"
            field(made.view, "startDate").forceActiveFocus()
            keySequence(StandardKey.Paste)
            compare(field(made.view, "startDate").text, "2021.03.14")
            compare(field(made.view, "startTime").text, "09:26:53")

            // A time alone fills the time of its own pair.
            field(made.view, "toBox").checked = true
            clipboard.text = "10:15:00"
            field(made.view, "endTime").forceActiveFocus()
            keySequence(StandardKey.Paste)
            compare(field(made.view, "endTime").text, "10:15:00")
            compare(field(made.view, "endDate").text, "yyyy.mm.dd")
            clipboard.text = saved
        }

        function test_logCropTakesANewFilesTimesAtOnce() {
            var made = logCrop({ dateStart: "2021.03.14", timeStart: "09:26:53" })
            header.finished()
            compare(field(made.view, "startDate").text, "2007.11.20")
            compare(field(made.view, "startTime").text, "18:49:02")
            compare(field(made.view, "endDate").text, "2007.11.20")
            compare(field(made.view, "endTime").text, "19:19:10")
            compare(made.settings.store.dateStart, "2007.11.20")
            compare(made.settings.store.timeStart, "18:49:02")
            compare(made.settings.store.dateEnd, "2007.11.20")
            compare(made.settings.store.timeEnd, "19:19:10")
            compare(made.settings.store.startTimeEnabled, undefined, "the check boxes wait for Save")
        }

        function test_logCropResetAndSave() {
            var made = logCrop({ startTimeEnabled: true, intervalEnabled: true, timeInterval: 30,
                                 dateStart: "2021.03.14", timeStart: "09:26:53" })
            made.view.resetToDefault()
            verify(!field(made.view, "fromBox").checked)
            verify(!field(made.view, "intervalBox").checked)
            compare(field(made.view, "startDate").text, "2007.11.20")
            compare(field(made.view, "endTime").text, "19:19:10")
            compare(field(made.view, "intervalCombo").editText, "1")
            compare(made.settings.store.timeInterval, 30, "nothing stored before Save")

            field(made.view, "toBox").checked = true
            field(made.view, "intervalCombo").editText = "abc"
            made.view.saveToSettings()
            compare(made.settings.store.startTimeEnabled, false)
            compare(made.settings.store.endTimeEnabled, true)
            compare(made.settings.store.intervalEnabled, false)
            compare(made.settings.store.dateEnd, "2007.11.20")
            compare(made.settings.store.timeEnd, "19:19:10")
            compare(made.settings.store.timeInterval, 0)
            compare(made.view.getEndTime().getTime(), Date.UTC(2007, 10, 20, 19, 19, 10))
        }

        function navSys(store) {
            var settings = settingsWith(store)
            var view = createTemporaryObject(navSysComponent, root, { settings: settings })
            var boxes = []
            for (var i = 0; i < view.children.length; ++i) {
                if (view.children[i].hasOwnProperty("system"))
                    boxes.push(view.children[i])
            }
            return { view: view, settings: settings, boxes: boxes }
        }

        function test_navSysDefaultWithoutGps() {
            var made = navSys({})
            compare(made.view.defaultNavSys, 63)
            compare(made.boxes.map(function(box) { return box.text }),
                    ["GPS", "SBAS", "GLONASS", "Galileo", "QZSS", "BeiDou", "IRNSS"])
            compare(made.boxes.map(function(box) { return box.checked }), [true, true, true, true, true, true, false])
            mouseClick(made.boxes[0])
            verify(!made.boxes[0].checked)
            made.view.saveToSettings()
            compare(made.settings.store.navSystems, 62)
        }

        function test_navSysStoredAndReset() {
            var made = navSys({ navSystems: "127" })
            verify(made.boxes[6].checked)
            mouseClick(made.boxes[6])
            made.view.resetToDefault()
            compare(made.boxes.map(function(box) { return box.checked }), [true, true, true, true, true, true, false])
            mouseClick(made.boxes[6])
            verify(made.boxes[6].checked, "a box follows the mask after a reset")
            made.view.saveToSettings()
            compare(made.settings.store.navSystems, 127)
        }

        function outputDir(store, input) {
            var settings = settingsWith(store)
            var view = createTemporaryObject(outputDirComponent, root, { settings: settings, inputFilePath: input })
            return { view: view, settings: settings, field: findChild(view, "folderField") }
        }

        function test_outputDirShownFolder_data() {
            return [
                { tag: "input file folder", store: {}, custom: false, shown: "/data/logs", enabled: false },
                { tag: "stored folder", store: { customOutputDirSelected: "true", outputDirPath: "/results" },
                  custom: true, shown: "/results", enabled: true },
                { tag: "selected, nothing stored", store: { customOutputDirSelected: true }, custom: true,
                  shown: "/data/logs", enabled: true },
                { tag: "stored folder not chosen", store: { customOutputDirSelected: false, outputDirPath: "/results" },
                  custom: false, shown: "/data/logs", enabled: false },
            ]
        }

        function test_outputDirShownFolder(data) {
            var made = outputDir(data.store, "/data/logs/rover.21o")
            compare(made.view.customOutputDirSet, data.custom)
            compare(made.field.text, data.shown)
            compare(made.field.enabled, data.enabled)
        }

        // "Browse": the folder clicked in the dialog becomes the results
        // folder, not the folder shown around it.
        function test_outputDirBrowseTakesTheClickedFolder() {
            var folder = files.makeFolder("browse")
            files.makeFolder("browse/results")
            var made = outputDir({ customOutputDirSelected: true, outputDirPath: folder }, "/data/logs/rover.21o")
            compare(made.field.text, folder)
            var browse = findChild(made.view, "browseLink")
            mouseClick(browse)
            tryVerify(function() { return hands.dialogShown() }, 10000, "the dialog opens")
            compare(hands.browsedFolder(), folder)
            verify(hands.clickEntry("results"))
            verify(hands.accept())
            tryCompare(made.field, "text", folder + "/results")
            made.view.saveToSettings()
            compare(made.settings.store.outputDirPath, folder + "/results")
        }

        function test_outputDirSaveAndReset() {
            var made = outputDir({}, "/data/logs/rover.21o")
            mouseClick(findChild(made.view, "selectedFolderButton"))
            verify(made.view.customOutputDirSet)
            made.field.forceActiveFocus()
            made.field.selectAll()
            keyClick(Qt.Key_Slash)
            keyClick(Qt.Key_R)
            compare(made.field.text, "/r")
            made.view.inputFilePath = "/data/other/base.21o"
            compare(made.field.text, "/r", "a typed folder stays")
            made.view.saveToSettings()
            compare(made.settings.store.customOutputDirSelected, true)
            compare(made.settings.store.outputDirPath, "/r")

            made.view.resetToDefault()
            verify(!made.view.customOutputDirSet)
            compare(made.field.text, "/data/other")
            made.view.saveToSettings()
            compare(made.settings.store.customOutputDirSelected, false)
            compare(made.settings.store.outputDirPath, "/data/other")
        }
    }
}
