import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import UI 1.0 as UI
import VexalTesting 1.0
import qml.Studio.Components 1.0
import qml.Studio.Utils 1.0

// The antenna view and popup: what a RINEX header and the user's choices
// hand to a job, and what the view and the popup say about it.
Item {
    id: root
    width: 900
    height: 700

    // What the views read of a RINEX header preprocessor.
    QtObject {
        id: header
        property int receiverType: Core.AntennaInfo.Unknown
        property var antennaParams: ({ type: "", height: 0 })
        property string shortAntennaName: ""
        property bool antennaIsSupported: false
        readonly property var antennaTypes: ["TRM29659.00     SCIT", "TRMR8_GNSS      NONE"]
        readonly property string antexFile: "/opt/vexal/resources/igs05_1627.atx"
        signal finished()

        function load(values) {
            receiverType = values.receiver === undefined ? Core.AntennaInfo.Unknown : values.receiver
            antennaParams = { type: values.type || "", height: values.height || 0 }
            shortAntennaName = (values.type || "").substring(0, 15).trim()
            antennaIsSupported = values.supported || false
            finished()
        }
    }

    Component {
        id: viewComponent
        AntennaParamsView {
            width: 340
        }
    }

    TestFiles {
        id: files
    }

    Core.RinexPreprocessor {
        id: rinex
    }

    SignalSpy { id: rinexFinished; target: rinex; signalName: "finished" }

    TestCase {
        name: "AntennaViews"
        when: windowShown

        property var views: []

        function makeView(properties) {
            var values = properties || {}
            values.preprocessor = values.preprocessor || header
            var view = createTemporaryObject(viewComponent, root, values)
            verify(view !== null)
            views.push(view)
            return view
        }

        // A failed check leaves no popup on the modal stack.
        function cleanup() {
            for (var i = 0; i < views.length; ++i) {
                if (views[i] && views[i].popup.visible)
                    closePopup(views[i])
            }
            views = []
        }

        function control(view, name) {
            return findChild(view.popup.contentItem, name)
        }

        function openPopup(view) {
            view.popup.open()
            tryVerify(function() { return view.popup.opened })
        }

        function closePopup(view) {
            view.popup.close()
            tryVerify(function() { return !view.popup.visible })
        }

        // The UofC rover's header as a TX5 logged it with 1.8 m measured.
        function tx5Header() {
            var source = files.dataPath("relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o")
            if (source.length === 0)
                skip("test data folder not found (set VEXAL_TEST_DATA)")
            var lines = files.readText(source).split("\n").slice(0, 80)
            var field = function(text, width) {
                while (text.length < width)
                    text += " "
                return text
            }
            for (var i = 0; i < lines.length; ++i) {
                var label = lines[i].substring(60).trim()
                if (label === "REC # / TYPE / VERS")
                    lines[i] = lines[i].substring(0, 20) + field("VEXAL NEMRA TX5", 20) + lines[i].substring(40)
                if (label === "ANTENNA: DELTA H/E/N")
                    lines[i] = "        1.8000        0.0000        0.0000" + lines[i].substring(42)
            }
            return files.writeText("tx5_3240.07o", lines.join("\n"))
        }

        function test_tx5HeaderOfARinexFile() {
            var path = tx5Header()
            var view = makeView({ preprocessor: rinex })
            rinexFinished.clear()
            rinex.file = path
            rinexFinished.wait(20000)
            compare(rinex.receiverType, Core.AntennaInfo.NemraTx5)
            compare(rinex.markerName, "nw2")
            compare(rinex.firstObsTime.getTime(), Date.UTC(2007, 10, 20, 18, 49, 2))
            compare(rinex.lastObsTime.getTime(), Date.UTC(2007, 10, 20, 19, 19, 10))
            compare(rinex.receiverPosition.axis1.toFixed(4), "51.0794")
            compare(view.infoText, "Measured height is 1.8 m.\nTX5 offset will be applied")
            compare(view.antennaHeight, 1.8)
            compare(view.antennaType, "VXL_NEMRA_TX5   NONE")
            compare(view.receiverType, "VEXAL NEMRA TX5")
            openPopup(view)
            verify(!control(view, "receiverComboBox").enabled, "the header names the receiver")
            compare(control(view, "heightCaption").text, "Measured height")
            compare(control(view, "hintText").text, "TX5 antenna type detected and offset will be applied")
            closePopup(view)
            rinex.file = ""
        }

        function test_infoText_data() {
            var measured = function(height, name, ending) {
                return "Measured height is " + height + " m.\n" + name + ending
            }
            return [
                { tag: "TX5 header, processing", header: { receiver: Core.AntennaInfo.NemraTx5, height: 1.8 },
                  text: measured("1.8", "TX5", " offset will be applied"), height: 1.8, type: "VXL_NEMRA_TX5   NONE",
                  receiver: "VEXAL NEMRA TX5", edit: true },
                { tag: "TX7 header, conversion", mode: Modes.ConverterMode,
                  header: { receiver: Core.AntennaInfo.NemraTx7, height: 2 },
                  text: measured("2", "TX7", " antenna type will be saved"), height: 2, type: "VXL_NEMRA_TX7   NONE",
                  receiver: "VEXAL NEMRA TX7", edit: true },
                { tag: "other listed antenna", header: { type: "TRMR8_GNSS      NONE", height: 1.5, supported: true },
                  text: measured("1.5", "TRMR8_GNSS", " offset will be applied"), height: 1.5,
                  type: "TRMR8_GNSS      NONE", receiver: "", edit: true },
                { tag: "antenna not listed", header: { type: "TRM_R8_GNSS", height: 1.289 },
                  text: "Antenna height is 1.289 m.", height: 1.289, type: "", receiver: "", edit: true },
                { tag: "stop and go", mode: Modes.StopAndGoMode,
                  header: { receiver: Core.AntennaInfo.NemraTx5, height: 1.8 },
                  text: "Antenna height will be taken from CSV file", height: 0, type: "", receiver: "VEXAL NEMRA TX5",
                  edit: false },
                { tag: "drone with MRK file", mode: Modes.GeotaggingMode, modifier: Modifiers.PostProcessingWithMrkFile,
                  header: { receiver: Core.AntennaInfo.NemraTx5Plus, height: 0.1 },
                  text: "Antenna offset will be applied from the MRK file", height: 0, type: "", receiver: "VEXAL NEMRA TX5+",
                  edit: false },
                { tag: "drone without MRK file", mode: Modes.GeotaggingMode,
                  header: { receiver: Core.AntennaInfo.NemraTx5Plus, height: 0.1 },
                  text: measured("0.1", "TX5+", " offset will be applied"), height: 0.1, type: "VXL_NEMRA_TX5+  NONE",
                  receiver: "VEXAL NEMRA TX5+", edit: true },
            ]
        }

        function test_infoText(data) {
            var view = makeView({ processingMode: data.mode === undefined ? Modes.KinematicMode : data.mode,
                                  processingModifier: data.modifier === undefined ? Modifiers.None : data.modifier })
            header.load(data.header)
            compare(view.infoText, data.text)
            compare(view.antennaHeight, data.height)
            compare(view.antennaType, data.type)
            compare(view.receiverType, data.receiver)
            compare(findChild(view, "editLink").visible, data.edit)
        }

        function test_popupHints_data() {
            var unknown = { type: "TRM_R8_GNSS", height: 2 }
            var listed = { type: "TRMR8_GNSS      NONE", height: 2, supported: true }
            return [
                { tag: "TX/TX+ chosen", header: unknown, choice: Core.AntennaInfo.NemraTx,
                  hint: "Antenna height is 2.065 m.", caption: "Measured height", image: "tx-rover" },
                { tag: "TX5 chosen", header: unknown, choice: Core.AntennaInfo.NemraTx5,
                  hint: "TX5 antenna type selected and offset will be applied", caption: "Measured height",
                  image: "tx5-7-rover" },
                { tag: "TX7 chosen, conversion", header: unknown, choice: Core.AntennaInfo.NemraTx7, converter: true,
                  hint: "TX7 antenna type selected and will be saved to RINEX file", caption: "Measured height",
                  image: "tx5-7-rover" },
                { tag: "Q+/Q2 chosen", header: unknown, choice: Core.AntennaInfo.NemraQ,
                  hint: "", caption: "Antenna height", image: "unknown" },
                { tag: "unknown receiver", header: unknown, choice: Core.AntennaInfo.Unknown,
                  hint: "", caption: "Antenna height", image: "unknown" },
                { tag: "listed antenna", header: listed,
                  hint: "TRMR8_GNSS antenna type detected and offset will be applied", caption: "Measured height",
                  image: "other", comboHidden: true },
                { tag: "listed antenna, conversion", header: listed, converter: true,
                  hint: "TRMR8_GNSS antenna type detected and will be saved to RINEX file", caption: "Measured height",
                  image: "other", comboHidden: true },
            ]
        }

        function test_popupHints(data) {
            var view = makeView({ processingMode: data.converter ? Modes.ConverterMode : Modes.KinematicMode })
            header.load(data.header)
            openPopup(view)
            var combo = control(view, "receiverComboBox")
            compare(combo.visible, !data.comboHidden)
            verify(combo.enabled)
            if (data.choice !== undefined)
                combo.currentIndex = data.choice
            compare(control(view, "hintText").text, data.hint)
            compare(control(view, "hintText").visible, data.hint.length > 0)
            compare(control(view, "heightCaption").text, data.caption)
            var image = control(view, "demoImage").item
            verify(String(image.source).indexOf("antenna-height-demo-" + data.image + ".svg") >= 0, String(image.source))
            closePopup(view)
        }

        function test_chosenModelAddsItsOffsetOnSave() {
            var view = makeView()
            header.load({ type: "TRM_R8_GNSS", height: 1.5 })
            compare(view.antennaHeight, 1.5)
            openPopup(view)
            control(view, "receiverComboBox").currentIndex = Core.AntennaInfo.NemraTx
            control(view, "heightField").text = "2"
            compare(view.antennaHeight, 1.5, "nothing is published before Save")
            mouseClick(control(view, "saveButton"))
            tryVerify(function() { return !view.popup.visible })
            compare(view.popup.receiver, Core.AntennaInfo.NemraTx)
            compare(view.popup.measuredHeight, 2)
            fuzzyCompare(view.antennaHeight, 2.065, 1e-12)
            compare(view.infoText, "Antenna height is 2.065 m.")
            compare(view.antennaType, "")
            compare(view.receiverType, "")

            // A new file's header is taken and published at once.
            header.load({ receiver: Core.AntennaInfo.NemraTx7, height: 1.25 })
            compare(view.antennaHeight, 1.25)
            compare(view.antennaType, "VXL_NEMRA_TX7   NONE")
        }

        function test_calibrationWarning_data() {
            var missing = function(type) {
                return "No calibration for " + type + " in igs05_1627.atx"
            }
            return [
                { tag: "antenna not listed", header: { type: "TRM_R8_GNSS", height: 1.289 },
                  warning: missing("TRM_R8_GNSS") },
                { tag: "listed under another radome", header: { type: "TRM29659.00     NONE", height: 1, supported: true },
                  warning: "" },
                { tag: "TX5 antenna not listed", header: { receiver: Core.AntennaInfo.NemraTx5, height: 1.8 },
                  warning: missing("VXL_NEMRA_TX5 NONE") },
                { tag: "no antenna in the header", header: { type: "", height: 1 }, warning: "" },
                { tag: "conversion", mode: Modes.ConverterMode, header: { type: "TRM_R8_GNSS", height: 1.289 },
                  warning: "" },
                { tag: "stop and go", mode: Modes.StopAndGoMode, header: { type: "TRM_R8_GNSS", height: 1.289 },
                  warning: "" },
            ]
        }

        function test_calibrationWarning(data) {
            var view = makeView({ processingMode: data.mode === undefined ? Modes.KinematicMode : data.mode })
            header.load(data.header)
            compare(view.calibrationWarning, data.warning)
            var warning = findChild(view, "calibrationWarning")
            compare(warning.visible, data.warning.length > 0)
            if (warning.visible)
                tryVerify(function() { return view.implicitHeight >= warning.y + warning.height }, 5000,
                          "the box holds its warning")
        }

        // The UofC rover's antenna is in the calibration file under another
        // name: the window says so, and the user names it as the file does.
        function test_antennaChosenFromTheCalibrationFile() {
            var path = files.dataPath("relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o")
            if (path.length === 0)
                skip("test data folder not found (set VEXAL_TEST_DATA)")
            verify(rinex.antennaTypes.length > 100, "the calibration file of the program is read")
            var antex = rinex.antexFile.split("/").pop()
            verify(/\.atx$/i.test(antex), rinex.antexFile)
            var view = makeView({ preprocessor: rinex })
            rinexFinished.clear()
            rinex.file = path
            rinexFinished.wait(20000)
            compare(view.calibrationWarning, "No calibration for TRM_R8_GNSS in " + antex)
            compare(view.antennaType, "")

            openPopup(view)
            var antennaBox = control(view, "antennaComboBox")
            verify(antennaBox.visible)
            compare(antennaBox.currentIndex, 0)
            var index = antennaBox.find("TRMR8_GNSS NONE")
            verify(index > 0)
            verify(antennaBox.find("BLOCK IIA") < 0, "satellite antennas are not offered")
            antennaBox.currentIndex = index
            compare(control(view, "hintText").text, "TRMR8_GNSS antenna type selected and offset will be applied")
            compare(control(view, "heightCaption").text, "Measured height")
            mouseClick(control(view, "saveButton"))
            tryVerify(function() { return !view.popup.visible })
            compare(view.antennaType, "TRMR8_GNSS      NONE")
            compare(view.antennaHeight, 1.289)
            compare(view.infoText, "Measured height is 1.289 m.\nTRMR8_GNSS offset will be applied")
            compare(view.calibrationWarning, "")
            verify(!findChild(view, "calibrationWarning").visible)

            // Reopening shows the choice; a receiver model of ours drops it.
            openPopup(view)
            compare(antennaBox.currentIndex, index)
            control(view, "receiverComboBox").currentIndex = Core.AntennaInfo.NemraTx
            verify(!antennaBox.visible)
            mouseClick(control(view, "saveButton"))
            tryVerify(function() { return !view.popup.visible })
            compare(view.antennaType, "")
            verify(view.calibrationWarning.indexOf("TRM_R8_GNSS") > 0)
            rinex.file = ""
        }

        function test_noAntennaHeight() {
            var view = makeView()
            header.load({ receiver: Core.AntennaInfo.NemraTx5, height: 1.8 })
            openPopup(view)
            control(view, "useAntennaHeightSwitch").checked = false
            verify(!control(view, "heightField").enabled)
            mouseClick(control(view, "saveButton"))
            tryVerify(function() { return !view.popup.visible })
            compare(view.infoText, "No antenna height")
            compare(view.antennaHeight, 0)
            compare(view.antennaType, "")
            verify(findChild(view, "editLink").visible)
        }

        function test_unsavedEditVanishesOnClose() {
            var view = makeView()
            header.load({ type: "TRM_R8_GNSS", height: 1.289 })
            openPopup(view)
            control(view, "heightField").text = "3"
            control(view, "useAntennaHeightSwitch").checked = false
            control(view, "receiverComboBox").currentIndex = Core.AntennaInfo.NemraTx
            closePopup(view)
            compare(control(view, "heightField").text, "1.289")
            verify(control(view, "useAntennaHeightSwitch").checked)
            compare(control(view, "receiverComboBox").currentIndex, Core.AntennaInfo.Unknown)
            compare(view.antennaHeight, 1.289)
            compare(view.infoText, "Antenna height is 1.289 m.")
        }
    }
}
