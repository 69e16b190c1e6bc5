import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import VexalTesting 1.0

// The panels between jobs: the mode chosen last, the settings popup's
// "Cancel" and "Reset to default", the kinematic page without a base, the
// static page's own setting, the result file name following the rover, and
// raw logs without a conversion service.
JobTestCase {
    id: testCase
    name: "PanelLife"

    function initTestCase() {
        if (files.dataPath(uofc + "nw2_3240.07o") === "")
            skip("the UofC files are not in the data folder")
    }

    function copy(relative, name) {
        var path = files.copyFile(files.dataPath(relative), name)
        verify(path !== "", "copied " + relative)
        return path
    }

    function settingsField(popup, name) {
        var item = byName(name, popup.contentItem)
        bringIntoView(popup, item)
        return item
    }

    function test_modeChosenLastComesBack() {
        openWindow()
        var selector = byName("processingSelector")
        compare(selector.currentIndex, 0, "kinematic at first")
        choose(selector, 4)
        compare(selector.currentText, "Convert to RINEX")
        verify(page("converterPage").visible)
        closeWindow()

        openWindow()
        selector = byName("processingSelector")
        compare(selector.currentText, "Convert to RINEX")
        verify(page("converterPage").visible)
        choose(selector, 0)
    }

    function test_cancelAndResetShowTheStoredValues() {
        openWindow()
        var panel = page("kinematicPage")
        var popup = openSettings(panel)
        var field = settingsField(popup, "snrMaskL1Field")
        var stored = field.text
        typeInto(field, "7")
        compare(field.text, "7")
        click(byName("cancelButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)

        popup = openSettings(panel)
        field = settingsField(popup, "snrMaskL1Field")
        compare(field.text, stored, "edits closed with Cancel are gone")
        typeInto(field, "7")
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        compare(panel.postProcessing.params.snrMask.l1, 7)

        popup = openSettings(panel)
        field = settingsField(popup, "snrMaskL1Field")
        compare(field.text, "7")
        click(byName("resetButton", popup.contentItem))
        verify(field.text !== "7", "the defaults are shown")
        click(byName("cancelButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        popup = openSettings(panel)
        compare(settingsField(popup, "snrMaskL1Field").text, "7", "a reset closed with Cancel is not stored")
        click(byName("resetButton", popup.contentItem))
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
    }

    function test_kinematicPageWithoutBase() {
        var rover = copy(uofc + "nw2_3240.07o", "nobase/nw2_3240.07o")
        var nav = copy(uofc + "nw1_3240.07n", "nobase/nw1_3240.07n")
        openWindow()
        var panel = page("kinematicPage")
        var popup = openSettings(panel)
        var useBase = settingsField(popup, "useBaseBox")
        choose(useBase, 1)
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)

        verify(!byName("baseArea", panel).visible, "no base input")
        drop(area(panel, "roverArea"), [rover])
        drop(area(panel, "navArea"), [nav])
        verify(byName("startButton", panel).enabled, "ready with rover and navigation")

        popup = openSettings(panel)
        choose(settingsField(popup, "useBaseBox"), 0)
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        verify(!byName("startButton", panel).enabled, "the base is needed again")
    }

    function test_staticPageOutputSolution() {
        openWindow()
        choose(byName("processingSelector"), 1)
        var panel = page("staticPage")
        var popup = openSettings(panel)
        verify(settingsField(popup, "staticSolutionBox").visible)
        verify(!byName("baseActivator", popup.contentItem).visible)
        click(byName("cancelButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        choose(byName("processingSelector"), 0)
    }

    // The kinematic and static pages keep their processing settings in one
    // place: a filter saved on one page is what the other page's popup shows
    // and runs with, and saving a folder change there keeps it.
    function test_settingsSavedOnOnePageShowOnTheOther() {
        openWindow()
        var kinematic = page("kinematicPage")
        // Both popups exist before the change.
        var popup = openSettings(kinematic)
        compare(settingsField(popup, "filterTypeBox").currentIndex, Core.PostProcessingParams.Forward)
        click(byName("cancelButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)

        choose(byName("processingSelector"), 1)
        var statics = page("staticPage")
        popup = openSettings(statics)
        choose(settingsField(popup, "filterTypeBox"), Core.PostProcessingParams.Combined)
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)

        choose(byName("processingSelector"), 0)
        popup = openSettings(kinematic)
        compare(settingsField(popup, "filterTypeBox").currentIndex, Core.PostProcessingParams.Combined,
                "the popup shows what the next job runs with")
        click(settingsField(popup, "selectedFolderButton"))
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
        compare(kinematic.postProcessing.params.filterType, Core.PostProcessingParams.Combined)
        compare(statics.configPopupItem.settings.value("filterType"), Core.PostProcessingParams.Combined,
                "a save of another setting keeps the filter")

        // Back to the default for the other tests.
        popup = openSettings(kinematic)
        choose(settingsField(popup, "filterTypeBox"), Core.PostProcessingParams.Forward)
        click(settingsField(popup, "inputFolderButton"))
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
    }

    function test_resultFileNameFollowsTheRover() {
        var first = copy(uofc + "nw2_3240.07o", "names/nw2_3240.07o")
        var second = copy(uofc + "nw2_3240.07o", "names/other_rover.07o")
        openWindow()
        var panel = page("kinematicPage")
        drop(area(panel, "roverArea"), [first])
        var popup = openSettings(panel)
        var field = settingsField(popup, "fileNameField")
        compare(field.text, "nw2_3240")
        typeInto(field, "survey")
        click(byName("saveButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)

        drop(byName("roverView", panel).item, [second])
        popup = openSettings(panel)
        compare(settingsField(popup, "fileNameField").text, "other_rover")
        click(byName("cancelButton", popup.contentItem))
        tryVerify(function() { return !popup.visible }, 20000)
    }

    // Without a conversion service (the program's own service table has
    // none): raw logs are not offered as rover or base, a raw log dropped
    // there is refused at once with the reason, and the conversion page
    // says why it cannot convert before anything is chosen; the selector
    // marks it. With the service, the same inputs take raw logs.
    function test_withoutAConversionServiceNothingNeedingItIsOffered() {
        var raw = copy("binary/ubx/gnssconv_rxm_rawx.ubx", "raw/rover.ubx")
        var rtcm = files.writeText("raw/base_202305141230.rtcm3", "")
        var rinex = copy(uofc + "nw2_3240.07o", "raw/nw2_3240.07o")
        openWindow()
        var reason = "no conversion service is installed with Vexal Studio"
        compare(byName("processingPanel").manager.unavailableReason(0), reason)
        var panel = page("kinematicPage")
        compare(area(panel, "roverArea").fileTypesList, ["RINEX"])
        compare(area(panel, "baseArea").fileTypesList, ["RINEX"])
        compare(area(panel, "roverArea").fileTypeDescriptionPairs.map(function(pair) { return pair[1] }),
                [".**O", ".obs", ".rnx"])

        var cases = [{ input: "roverArea", file: raw, name: "rover.ubx", kind: "a U-blox log" },
                     { input: "baseArea", file: rtcm, name: "base_202305141230.rtcm3", kind: "an RTCM 3 log" }]
        var popup = byName("refusedFilePopup", panel)
        for (var i = 0; i < cases.length; ++i) {
            drop(area(panel, cases[i].input), [cases[i].file])
            tryVerify(function() { return popup.visible }, 20000, "the refusal is shown at once")
            compare(popup.text, "The file \u201C" + cases[i].name + "\u201D is " + cases[i].kind
                    + ": it must be converted to RINEX first, and " + reason + ". Choose a RINEX observation file.")
            closePopup(popup)
            verify(byName(cases[i].input, panel).visible, "the input is empty")
        }
        compare(panel.postProcessing.roverFilePath, "")
        compare(panel.postProcessing.baseFilePaths, [])
        // Nothing was asked of a service that is not there.
        compare(log.texts("critical"), [])
        verify(!byName("detailedErrorPopup", mainWindow).visible)

        // The conversion page: the reason, no input, no start.
        var selector = byName("processingSelector")
        compare(selector.unavailable[4], reason)
        choose(selector, 4)
        var converter = page("converterPage")
        var unavailable = byName("converterUnavailable", converter)
        verify(unavailable.visible)
        verify(unavailable.children[0].text.indexOf("Conversion to RINEX is not available: " + reason + ".") === 0,
               unavailable.children[0].text)
        verify(!byName("converterArea", converter).visible)
        verify(!byName("startButton", converter).enabled)
        choose(selector, 0)

        drop(area(panel, "roverArea"), [rinex])
        compare(panel.postProcessing.roverFilePath, rinex)

        // A factory with the conversion service: raw logs are offered.
        byName("processingPanel").manager = services.makeManager(true)
        compare(area(panel, "baseArea").fileTypesList, ["U-BLOX", "RTCM3", "RINEX"])
        compare(selector.unavailable[4], undefined)
        verify(!byName("converterUnavailable", converter).visible)
    }

    function test_rtcmBaseAsksForItsStartDate() {
        var rtcm = files.writeText("rtcm/base_202305141230.rtcm3", "")
        openWindow()
        // The date is asked only where the log can be converted.
        byName("processingPanel").manager = services.makeManager(true)
        var panel = page("kinematicPage")
        drop(area(panel, "baseArea"), [rtcm])
        var popup = byName("baseView", panel).item.datePopup
        tryVerify(function() { return popup.opened }, 20000, "the date popup opens")
        compare(popup.dateField.text, "2023.05.14")
        click(popup.cancelButton)
        tryVerify(function() { return !popup.visible }, 20000)
        tryVerify(function() { return byName("baseArea", panel).visible }, 20000, "the base is removed")
        compare(panel.postProcessing.baseFilePaths.length, 0)
    }

    TestServices {
        id: services
    }

    function test_rawRoverConvertedByTheConversionService() {
        // The stand-in service converts by copying: an observation file
        // under a raw log's name gives the RINEX a real conversion writes
        // (the panel refuses a "rover.obs" that holds no observations).
        var raw = copy(uofc + "nw2_3240.07o", "converted/rover.ubx")
        openWindow()
        // A manager whose factory also starts the test conversion service,
        // once that factory is up.
        byName("processingPanel").manager = services.makeManager(true)
        tryVerify(function() {
            return log.texts("info").filter(function(line) {
                return line === "ProcessingManager: Spawnery has started"
            }).length === 2
        }, 20000, "the second factory runs")
        var panel = page("kinematicPage")
        drop(area(panel, "roverArea"), [raw])
        var job = panel.postProcessing
        tryVerify(function() { return job.roverFilePath.length > 0 && job.navFilePaths.length > 0 }, 30000,
                  "the conversion's files are the inputs")
        var folder = files.folder + "/converted/rinex_rover/"
        compare(job.roverFilePath, folder + "rover.obs")
        compare(job.navFilePaths, [folder + "rover.nav"])
        compare(job.rawRoverFilePath, raw)
        compare(log.texts("critical"), [])
    }

    function test_refusedConversionEmptiesTheRover() {
        var raw = copy("binary/ubx/gnssconv_rxm_rawx.ubx", "refused/rover.ubx")
        openWindow()
        // No manager at all: every request is refused.
        byName("processingPanel").manager = null
        var panel = page("kinematicPage")
        drop(area(panel, "roverArea"), [raw])
        tryVerify(function() { return byName("roverArea", panel).visible }, 20000, "the rover input is empty again")
        compare(panel.postProcessing.roverFilePath, "")
        compare(panel.postProcessing.rawRoverFilePath, "")
        compare(log.texts("warning").filter(function(line) { return line.indexOf("Binding loop") >= 0 }), [])
    }
}
