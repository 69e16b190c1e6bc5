import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Components 1.0
import qml.Studio.Dialogs 1.0
import VexalTesting 1.0

// The input forms of the panels: selection areas, set views, the list of a
// multi-file input, the accepted-files hint and the unsupported-format text.
Item {
    id: root
    width: 800
    height: 600

    readonly property var roverFilters: ["All logs (*.ubx " + RINEX_OBS_FILTERS + ")", "U-blox (*.ubx)",
                                         "RINEX (" + RINEX_OBS_FILTERS + ")", "All files (*)"]
    readonly property var navigationFilters: ["RINEX (" + RINEX_NAV_FILTERS + ")", "All files (*)"]

    FileDialog {
        id: roverDialog
        fileMode: FileDialog.OpenFile
        nameFilters: root.roverFilters
    }

    Column {
        width: 360
        spacing: 10

        FileSelectionArea {
            id: roverArea
            width: parent.width
            headerText: "Rover"
            fileTypesList: ["U-BLOX", "RINEX"]
            fileTypeDescriptionPairs: [["U-blox", ".ubx"], ["Observation", ".**O .obs"]]
            fileDialog: roverDialog
        }

        FolderSelectionArea {
            id: folderArea
            width: parent.width
            headerText: "Folder with photos"
        }

        FileSetView {
            id: setView
            width: parent.width
            fileDialog: roverDialog
        }

        FolderSetView {
            id: folderView
            width: parent.width
        }
    }

    UnsupportedFormatPopup {
        id: formatPopup
    }

    // The program's file dialog with a remembered folder.
    FileDialog {
        id: rememberingDialog
        fileMode: FileDialog.OpenFile
        nameFilters: root.roverFilters
        folderKey: "input-views-test"
        property int refusals: 0
        onUnsupportedTypeGiven: ++refusals
    }

    // A folder input with the program's folder dialog.
    UI.FolderDialog {
        id: photoFolderDialog
    }

    FolderSelectionArea {
        id: dialogFolderArea
        y: 400
        width: 360
        headerText: "Folder with photos"
        folderDialog: photoFolderDialog
    }

    TestFiles {
        id: files
    }

    ShowResultButton {
        id: showResult
        y: 500
        property var opened: []
        property bool handlerPresent: false
        openFolder: function(url) {
            opened.push(String(url))
            return handlerPresent
        }
    }

    DialogHands {
        id: hands
    }

    // What the areas use of a file dialog.
    QtObject {
        id: fakeDialog
        // The local paths of the accepted choice, as the program's dialog
        // hands them over.
        property var paths: []
        property var nameFilters: root.roverFilters
        property int openCount: 0
        signal accepted()
        signal rejected()
        signal unsupportedTypeGiven()
        function open() { ++openCount }
        function allFilesSupported(paths) { return true }
    }

    FileSelectionArea {
        id: fakeDialogArea
        property var selected: []
        fileDialog: fakeDialog
        onFilesSelected: selected.push(filePaths)
    }

    AcceptedFilesHint {
        id: hint
        fileTypeExtensionPairs: [["Observation", ".**O .obs"], ["Timestamps", "events.POS"], ["U-blox", ".ubx"]]
    }

    SignalSpy { id: roverSelected; target: roverArea; signalName: "filesSelected" }
    SignalSpy { id: folderSelected; target: folderArea; signalName: "folderSelected" }
    SignalSpy { id: dialogFolderSelected; target: dialogFolderArea; signalName: "folderSelected" }
    SignalSpy { id: setSelected; target: setView; signalName: "filesSelected" }
    SignalSpy { id: setCancelled; target: setView; signalName: "cancelled" }

    TestCase {
        name: "InputViews"
        when: windowShown

        function cleanup() {
            hands.closeAll()
        }

        function init() {
            dialogFolderSelected.clear()
            roverSelected.clear()
            folderSelected.clear()
            setSelected.clear()
            setCancelled.clear()
        }

        function fileUrls(paths) {
            return paths.map(function(path) { return "file://" + path })
        }

        // Closes a popup and waits until the modal layer below is back.
        function closePopup(popup) {
            popup.close()
            tryVerify(function() { return !popup.visible })
        }

        function test_unsupportedFormatText_data() {
            return [
                { tag: "rover logs", filters: root.roverFilters,
                  text: "Try uploading the following formats: UBX, RNX, OBS, **O" },
                { tag: "navigation", filters: root.navigationFilters,
                  text: "Try uploading the following formats: RNX, NAV, **C, **G, **H, **I, **L, **N, **Q, **P" },
                { tag: "one format", filters: ["Solution (*.pos)", "All files (*)"], text: "Try uploading a POS file" },
                { tag: "repeated and bare wildcards", filters: ["Timestamps (*.pos *.nmea)", "Solution (*.pos *)"],
                  text: "Try uploading the following formats: POS, NMEA" },
                { tag: "question marks", filters: ["Compact (*.??d *.crx)"],
                  text: "Try uploading the following formats: **D, CRX" },
                { tag: "all files only", filters: ["All files (*)"], text: "" },
                { tag: "own text", filters: root.roverFilters, informative: "Try uploading a POS file with one coordinate",
                  text: "Try uploading a POS file with one coordinate" },
            ]
        }

        function test_unsupportedFormatText(data) {
            formatPopup.informativeText = data.informative || ""
            formatPopup.nameFilters = data.filters
            compare(formatPopup.text, data.text)
            compare(formatPopup.titleText, "Unsupported file format")
        }

        function test_acceptedFilesLineUpAtTheDot() {
            compare(hint.rows.length, 4)
            compare(hint.rows.map(function(row) { return row.description }),
                    ["Observation", "Observation", "Timestamps", "U-blox"])
            compare(hint.rows.map(function(row) { return row.extension }),
                    ["      .**O", "      .obs", "events.POS", "      .ubx"])
        }

        function test_fileDrop_data() {
            return [
                { tag: "observation files", paths: ["/data/rover.21o", "/data/base.obs"], selected: 1, popup: false },
                { tag: "a document", paths: ["/data/report.pdf"], selected: 0, popup: true },
                { tag: "one log among documents", paths: ["/data/rover.ubx", "/data/notes.txt"], selected: 0, popup: true },
            ]
        }

        function test_fileDrop(data) {
            roverArea.onDropped({ urls: fileUrls(data.paths) })
            compare(roverSelected.count, data.selected)
            if (data.selected)
                compare(roverSelected.signalArguments[0][0], data.paths)
            compare(roverArea.unsupportedFormatPopup.visible, data.popup)
            if (data.popup) {
                compare(roverArea.unsupportedFormatPopup.text, "Try uploading the following formats: UBX, RNX, OBS, **O")
                closePopup(roverArea.unsupportedFormatPopup)
            }
        }

        function test_folderDrop() {
            var testsFolder = String(Qt.resolvedUrl(".")).replace(/\/$/, "")
            folderArea.onDropped({ urls: [testsFolder, Qt.resolvedUrl("tst_input_views.qml")] })
            compare(folderSelected.count, 1)
            compare("file://" + folderSelected.signalArguments[0][0], testsFolder)
            verify(!folderArea.unsupportedFormatPopup.visible)

            folderArea.onDropped({ urls: [Qt.resolvedUrl("tst_input_views.qml"), testsFolder] })
            compare(folderSelected.count, 1)
            verify(folderArea.unsupportedFormatPopup.visible)
            closePopup(folderArea.unsupportedFormatPopup)
        }

        // The folder the user points at in the dialog is the folder taken:
        // one clicked in the list, one typed, or the one entered by a
        // double click when nothing is selected; never the folder around it.
        function test_folderDialogGivesTheChosenFolder_data() {
            return [
                { tag: "single click", click: "photos", chosen: "data/photos" },
                { tag: "typed path", type: "/data/other", chosen: "data/other" },
                { tag: "typed name", type: "other", chosen: "data/other" },
                { tag: "double click, nothing selected", enter: "photos", chosen: "data/photos" },
            ]
        }

        function test_folderDialogGivesTheChosenFolder(data) {
            var folder = files.makeFolder("data")
            files.makeFolder("data/photos")
            files.makeFolder("data/other")
            photoFolderDialog.folder = "file://" + folder
            dialogFolderArea.onClicked()
            tryVerify(function() { return hands.dialogShown() }, 10000, "the dialog opens")
            compare(hands.browsedFolder(), folder)
            if (data.click)
                verify(hands.clickEntry(data.click))
            if (data.type)
                verify(hands.typeName(data.type.charAt(0) === "/" ? folder + data.type.substr(5) : data.type))
            if (data.enter) {
                verify(hands.clickEntry(data.enter, true))
                tryVerify(function() { return hands.browsedFolder() === folder + "/" + data.enter }, 10000, hands.browsedFolder())
            }
            verify(hands.accept())
            tryCompare(dialogFolderSelected, "count", 1)
            compare(dialogFolderSelected.signalArguments[0][0], files.folder + "/" + data.chosen)
        }

        // A file dialog opens in the folder of the file chosen last through
        // it, also in a later session (the folder is kept in the settings).
        function test_fileDialogOpensInTheLastFolder() {
            var chosen = files.writeText("day2/logs/rover.24o", "x")
            rememberingDialog.open()
            tryVerify(function() { return hands.dialogShown() }, 10000)
            verify(hands.typeName(chosen))
            verify(hands.accept())
            tryCompare(rememberingDialog, "paths", [chosen])
            compare(rememberingDialog.refusals, 0)

            rememberingDialog.folder = "file:///"
            rememberingDialog.open()
            tryVerify(function() { return hands.dialogShown() }, 10000)
            compare(hands.browsedFolder(), files.folder + "/day2/logs")
            hands.closeAll()
        }

        // "Show result files" opens the result's folder; without a program
        // for folders it shows the folder's path instead of doing nothing.
        function test_showResultFilesFallsBackToThePath() {
            var solution = files.writeText("results/nw2_3240.pos", "% header\n")
            showResult.result = [solution, ""]
            compare(showResult.folder, files.folder + "/results")

            showResult.handlerPresent = true
            mouseClick(showResult)
            compare(showResult.opened, ["file://" + files.folder + "/results"])
            verify(!showResult.folderPopup.visible)

            showResult.handlerPresent = false
            mouseClick(showResult)
            tryVerify(function() { return showResult.folderPopup.visible })
            compare(findChild(showResult.folderPopup.contentItem, "resultFolderPath").text, files.folder + "/results")
            closePopup(showResult.folderPopup)
        }

        function test_dialogChoiceOfTheArea() {
            // A choice made through another opener is not this area's.
            fakeDialog.paths = ["/data/rover.21o"]
            fakeDialog.accepted()
            compare(fakeDialogArea.selected.length, 0)

            fakeDialogArea.onClicked()
            compare(fakeDialog.openCount, 1)
            fakeDialog.accepted()
            compare(fakeDialogArea.selected, [["/data/rover.21o"]])
            fakeDialog.accepted()
            compare(fakeDialogArea.selected.length, 1, "one choice per opening")

            fakeDialogArea.onClicked()
            fakeDialog.unsupportedTypeGiven()
            verify(fakeDialogArea.unsupportedFormatPopup.visible)
            closePopup(fakeDialogArea.unsupportedFormatPopup)
        }

        function test_fileSetViewHeader_data() {
            return [
                { tag: "three files", paths: ["/d/nw2_3240.07o", "/d/base.obs", "/d/rover.rnx"],
                  name: "base.obs", link: "+2 files", closable: false },
                { tag: "two files", paths: ["/d/rover.rnx", "/d/base.obs"], name: "base.obs", link: "+1 file", closable: false },
                { tag: "one file", paths: ["/d/rover.rnx"], name: "rover.rnx", link: "", closable: true },
            ]
        }

        function test_fileSetViewHeader(data) {
            setView.filePaths = data.paths
            var name = findChild(setView, "fileName")
            var link = findChild(setView, "moreFilesLink")
            compare(name.text, data.name)
            compare(link.visible, data.link.length > 0)
            if (data.link.length > 0)
                compare(link.text, data.link)
            compare(setView.closable, data.closable)
            compare(findChild(setView, "closeButton").visible, data.closable)
        }

        function test_multiFilePopup() {
            setView.filePaths = ["/d/rover.rnx", "/d/base.obs", "/d/nw1_3240.07o"]
            var popup = setView.multiFileView
            mouseClick(findChild(setView, "moreFilesLink"))
            tryVerify(function() { return popup.opened })
            compare(popup.workingFilePaths, ["/d/base.obs", "/d/nw1_3240.07o", "/d/rover.rnx"])

            // An unsaved edit does not reach the view.
            mouseClick(findChild(popup.contentItem, "clearAllLink"))
            compare(popup.workingFilePaths, [])
            closePopup(popup)
            compare(setSelected.count + setCancelled.count, 0)

            // Saving a shorter list selects it; saving an empty list cancels
            // the input, after the popup has closed.
            popup.open()
            tryVerify(function() { return popup.opened })
            compare(popup.workingFilePaths.length, 3)
            popup.save()
            compare(setSelected.count, 1)
            compare(setSelected.signalArguments[0][0], ["/d/base.obs", "/d/nw1_3240.07o", "/d/rover.rnx"])

            popup.open()
            tryVerify(function() { return popup.opened })
            mouseClick(findChild(popup.contentItem, "clearAllLink"))
            verify(!findChild(popup.contentItem, "clearAllLink").enabled)
            var visibleAtSignal = null
            var check = function() { visibleAtSignal = popup.visible }
            setView.cancelled.connect(check)
            mouseClick(findChild(popup.contentItem, "saveButton"))
            setView.cancelled.disconnect(check)
            compare(setCancelled.count, 1)
            compare(visibleAtSignal, false, "the popup closes before the input goes")
            compare(setSelected.count, 1)
            tryVerify(function() { return !popup.visible })
        }

        function test_folderSetViewShowsTheFolderName() {
            folderView.folderPath = "/data/flight 12/photos/"
            compare(findChild(folderView, "folderName").text, "photos")
        }
    }
}
