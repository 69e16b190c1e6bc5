import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Controls 1.0
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// The styled controls and the file dialog, driven as a user drives them.
Item {
    id: root
    width: 600
    height: 500

    UI.Clipboard { id: clipboard }

    Column {
        spacing: 10

        DmsTextField { id: longitude; maxDegreesValue: 180; width: 260 }
        DmsTextField { id: latitude; maxDegreesValue: 90; width: 260 }
        TemplatedTextField { id: dateField; templateText: "yyyy.mm.dd"; width: 200 }
        Row {
            spacing: 10
            ClickableText { id: blueLink; text: "Blue"; color: Colors.primaryBlue }
            ClickableText { id: redLink; text: "Red"; color: Colors.red }
            ClickableText { id: softLink; text: "Soft"; color: Colors.blueSoft }
            ClickableText { id: greenLink; text: "Green"; color: Colors.green }
        }
        Row {
            spacing: 10
            Switch { id: onSwitch; checked: true }
            Switch { id: offSwitch; checked: false }
        }
        Stepper {
            id: stepper
            width: 400
            Step { id: firstStep; skipable: true }
            Step { id: secondStep }
            Step { id: thirdStep }
        }
    }

    MessageDialog { id: messageDialog; titleText: "Message"; Text { text: "Body" } }

    Scrollable {
        id: scrollable
        x: 300; y: 250
        width: 200; height: 100
        contentHeight: scrolledContent.height
        Rectangle { id: scrolledContent; width: 200; height: 300; color: "#EBEBEB" }
    }

    ComboBoxWithExtension { id: intervalBox; x: 300; y: 380; width: 200; extension: "s"; model: ["1", "5"] }

    QuestionMarkHint { id: leftHint; x: 320; y: 420; toolTip.text: "Height of the antenna reference point" }
    QuestionMarkHint { id: rightHint; x: root.width - 20; y: 420; toolTip.text: "Height of the antenna reference point" }

    Snackbar { id: snackbar; x: 300; y: 20; text: "Processing finished" }

    FileDialog {
        id: fileDialog
        fileMode: FileDialog.OpenFiles
        nameFilters: ["RINEX (*.rnx *.obs *.[0-9][0-9]O)", "All files (*)"]
    }
    SignalSpy { id: acceptedSpy; target: fileDialog; signalName: "accepted" }
    SignalSpy { id: unsupportedSpy; target: fileDialog; signalName: "unsupportedTypeGiven" }
    SignalSpy { id: rejectedSpy; target: fileDialog; signalName: "rejected" }

    Text { id: regularText; font: Fonts.regular; text: "Rover" }
    Text { id: monoText; font: Fonts.regularMono; text: "+005°03′07.25000″" }

    TestCase {
        name: "Controls"
        when: windowShown

        function dms(degrees, minutes, seconds) {
            return { degrees: degrees, minutes: minutes, seconds: seconds }
        }

        function test_dmsFormat_data() {
            return [
                { tag: "longitude", field: longitude, value: dms(5, 3, 7.25),
                  parts: ["+", "005", "03", "07.25000"], shown: "+005°03′07.25000″" },
                { tag: "negative minutes", field: longitude, value: dms(0, -3, 7.25),
                  parts: ["-", "000", "03", "07.25000"], shown: "-000°03′07.25000″" },
                { tag: "negative degrees", field: longitude, value: dms(-179, 59, 59.99999),
                  parts: ["-", "179", "59", "59.99999"], shown: "-179°59′59.99999″" },
                { tag: "latitude", field: latitude, value: dms(45, 0, 0.5),
                  parts: ["+", "45", "00", "00.50000"], shown: "+45°00′00.50000″" },
            ]
        }

        function test_dmsFormat(data) {
            var text = data.field.formatDms(data.value)
            compare(text, data.parts.join(""))
            data.field.text = text
            compare(data.field.text, data.shown)
            verify(data.field.acceptableInput)
            compare(data.field.degrees, data.value.degrees)
            compare(data.field.minutes, data.value.minutes)
            compare(data.field.seconds, data.value.seconds)
        }

        function test_dmsPaste_data() {
            return [
                { tag: "west", field: longitude, pasted: "005°03′07.25000″ W", degrees: -5, minutes: 3 },
                { tag: "east", field: longitude, pasted: "005°03′07.25000″ E", degrees: 5, minutes: 3 },
                { tag: "south", field: latitude, pasted: "00°03′07.25000″ S", degrees: 0, minutes: -3 },
                { tag: "west on a latitude", field: latitude, pasted: "05°03′07.25000″ W", degrees: 5, minutes: 3 },
            ]
        }

        function test_dmsPaste(data) {
            data.field.text = ""
            clipboard.text = data.pasted
            data.field.forceActiveFocus()
            keySequence(StandardKey.SelectAll)
            keySequence(StandardKey.Paste)
            compare(data.field.degrees, data.degrees)
            compare(data.field.minutes, data.minutes)
            compare(data.field.seconds, 7.25)
            compare(clipboard.text, data.pasted, "the clipboard is restored after the paste")
        }

        function test_templatedTextField() {
            dateField.text = dateField.templateText
            compare(dateField.wordSeparator, ".")
            longitude.forceActiveFocus()
            dateField.forceActiveFocus()
            compare(dateField.text, "yyyy.mm.dd")
            compare(selectedText(), "yyyy")
            keyClick(Qt.Key_2)
            compare(dateField.text, "0002.mm.dd")
            compare(selectedText(), "0002")
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_1)
            compare(dateField.text, "2021.mm.dd")
            compare(selectedText(), "mm")
            keyClick(Qt.Key_3)
            compare(dateField.text, "2021.03.dd")
            keyClick(Qt.Key_Backspace)
            compare(dateField.text, "2021.mm.dd")
            compare(selectedText(), "mm")
            keyClick(Qt.Key_A)
            compare(dateField.text, "2021.mm.dd", "letters change nothing")
            keyClick(Qt.Key_Left)
            compare(selectedText(), "2021")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            compare(selectedText(), "dd")
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_4)
            compare(dateField.text, "2021.mm.14")
            compare(selectedText(), "14", "the last placeholder stays selected")
        }

        // The selection of the field inside the templated field.
        function selectedText() {
            return findTextInput(dateField).selectedText
        }

        function findTextInput(item) {
            for (var i = 0; i < item.children.length; ++i) {
                if (item.children[i].hasOwnProperty("selectedText"))
                    return item.children[i]
            }
            return null
        }

        function test_templatedFieldMouseSelection() {
            dateField.text = "2021.03.14"
            var field = findTextInput(dateField)
            // Between "0" and "3" (the rectangle leaves out the padding).
            var rect = field.positionToRectangle(6)
            mouseClick(field, field.leftPadding + rect.x, rect.y + rect.height / 2)
            verify(field.activeFocus)
            compare(field.selectedText, "03")
            keyClick(Qt.Key_9)
            compare(dateField.text, "2021.09.14")
        }

        function test_clickableTextHover_data() {
            return [
                { tag: "primary blue", link: blueLink, base: Colors.primaryBlue, hovered: Colors.blueDark },
                { tag: "red", link: redLink, base: Colors.red, hovered: Colors.redDark },
                { tag: "soft blue", link: softLink, base: Colors.blueSoft, hovered: Colors.blueSoft },
                { tag: "another colour", link: greenLink, base: Colors.green, hovered: Colors.green,
                  warning: "Unexpected label color, falling back to the label color" },
            ]
        }

        function test_clickableTextHover(data) {
            if (data.warning)
                ignoreWarning(data.warning)
            mouseMove(data.link, data.link.width / 2, data.link.height / 2)
            verify(Qt.colorEqual(data.link.color, data.hovered), String(data.link.color))
            mouseMove(root, root.width - 1, root.height - 1)
            verify(Qt.colorEqual(data.link.color, data.base), String(data.link.color))
        }

        function test_disabledClickableTextIsGray() {
            blueLink.enabled = false
            verify(Qt.colorEqual(blueLink.color, Colors.mediumGray))
            blueLink.enabled = true
            verify(Qt.colorEqual(blueLink.color, Colors.primaryBlue))

            // Disabled and enabled again under the pointer (a "Clear all"
            // that empties its list): hovered in its own colour again.
            mouseMove(blueLink, blueLink.width / 2, blueLink.height / 2)
            blueLink.enabled = false
            verify(Qt.colorEqual(blueLink.color, Colors.mediumGray))
            blueLink.enabled = true
            verify(Qt.colorEqual(blueLink.color, Colors.blueDark), String(blueLink.color))
            mouseMove(root, root.width - 1, root.height - 1)
            verify(Qt.colorEqual(blueLink.color, Colors.primaryBlue))
        }

        // The link of a step's header ("Skip" or "Back").
        function headerLink(step, text) {
            var found = null
            var visit = function(item) {
                if (found)
                    return
                if (item.text === text && item.visible && item.hasOwnProperty("mouseEnabled"))
                    found = item
                for (var i = 0; i < item.children.length; ++i)
                    visit(item.children[i])
            }
            visit(step)
            return found
        }

        function stepStates() {
            return [firstStep.state, secondStep.state, thirdStep.state]
        }

        function test_stepper() {
            compare([firstStep.number, secondStep.number, thirdStep.number], [1, 2, 3])
            compare(secondStep.name, "Step 2")
            compare([firstStep.isLastStep, secondStep.isLastStep, thirdStep.isLastStep], [false, false, true])
            compare(stepper.currentIndex, 0)
            compare(stepStates(), ["active", "", ""])
            verify(headerLink(firstStep, "Skip") !== null, "a skipable step offers Skip")
            verify(headerLink(secondStep, "Skip") === null)

            firstStep.complete()
            tryCompare(stepper, "currentIndex", 1)
            compare(stepStates(), ["completed", "active", ""])
            secondStep.complete()
            tryCompare(stepper, "currentIndex", 2)
            compare(stepStates(), ["completed", "completed", "active"])

            var back = headerLink(firstStep, "Back")
            verify(back !== null)
            mouseClick(back)
            tryCompare(stepper, "currentIndex", 0)
            tryVerify(function() { return String(stepStates()) === String(["active", "", ""]) },
                      1000, "going back resets the completed step after it: " + stepStates())

            mouseClick(headerLink(firstStep, "Skip"))
            compare(firstStep.state, "skipped")
            tryCompare(stepper, "currentIndex", 1)
            firstStep.reset()
            tryCompare(stepper, "currentIndex", 0)
            compare(stepStates(), ["active", "", ""])
        }

        function test_messageDialogButtons_data() {
            return [
                { tag: "none", buttons: MessageDialog.NoButtons, ok: false, cancel: false },
                { tag: "ok", buttons: MessageDialog.OkButton, ok: true, cancel: false },
                { tag: "cancel", buttons: MessageDialog.CancelButton, ok: false, cancel: true },
                { tag: "both", buttons: MessageDialog.OkButton | MessageDialog.CancelButton, ok: true, cancel: true },
            ]
        }

        function test_messageDialogButtons(data) {
            messageDialog.dialogButtons = data.buttons
            messageDialog.open()
            tryVerify(function() { return messageDialog.opened })
            compare(messageDialog.okButton.visible, data.ok)
            compare(messageDialog.cancelButton.visible, data.cancel)
            messageDialog.close()
            tryVerify(function() { return !messageDialog.visible })
        }

        function test_messageDialogAccepts() {
            messageDialog.dialogButtons = MessageDialog.OkButton | MessageDialog.CancelButton
            messageDialog.open()
            tryVerify(function() { return messageDialog.opened })
            compare(UI.ModalWindowsTracker.topWindow, messageDialog.contentItem)
            mouseClick(messageDialog.okButton)
            verify(messageDialog.accepted)
            tryVerify(function() { return !messageDialog.visible })
            verify(UI.ModalWindowsTracker.topWindow !== messageDialog.contentItem)
            messageDialog.open()
            verify(!messageDialog.accepted, "reopening clears the answer")
            mouseClick(messageDialog.cancelButton)
            tryVerify(function() { return !messageDialog.visible })
            verify(!messageDialog.accepted)
        }

        // Channels of a grabbed pixel, 0 to 255.
        function channels(color) {
            return [Math.round(color.r * 255), Math.round(color.g * 255), Math.round(color.b * 255)]
        }

        // Compares the rendered pixel at (x, y) of `item` (the window is
        // grabbed whole: the root item lies at its origin).
        function comparePixel(item, x, y, expected, tolerance) {
            var position = item.mapToItem(root, x, y)
            var actual = channels(grabImage(root).pixel(Math.round(position.x), Math.round(position.y)))
            var wanted = channels(Qt.darker(expected, 1.0))
            for (var i = 0; i < 3; ++i)
                verify(Math.abs(actual[i] - wanted[i]) <= tolerance,
                       "pixel " + actual + " is not " + wanted + " at " + x + "," + y)
        }

        function test_renderedColours() {
            // The knobs have slid to their ends.
            tryVerify(function() {
                var on = onSwitch.indicator.children[0], off = offSwitch.indicator.children[0]
                return on.x === onSwitch.indicator.width - on.width && off.x === 0
            }, 10000, "the knobs have slid")
            comparePixel(onSwitch, 4, 8, Colors.primaryBlue, 0)
            comparePixel(offSwitch, 27, 8, Colors.gray, 0)
            snackbar.open()
            tryVerify(function() { return snackbar.opened })
            // White under black at 0.6: #666666.
            comparePixel(snackbar.background, 5, snackbar.background.height / 2, "#666666", 2)
            snackbar.close()
        }

        function test_scrollToEnd() {
            scrolledContent.height = 300
            scrollable.contentY = 0
            scrollable.scrollToEnd()
            tryCompare(scrollable, "contentY", 200)
            scrolledContent.height = 400
            tryCompare(scrollable, "contentY", 300, 10000, "the view follows growing content")
            scrolledContent.height = 50
            tryCompare(scrollable, "contentY", 0, 10000, "shorter content than the view: back to the top")
            wait(50)
            scrolledContent.height = 300
            wait(300)
            compare(scrollable.contentY, 0, "that ended the binding")
        }

        function test_comboBoxWithExtensionEditText() {
            intervalBox.currentIndex = 1
            compare(intervalBox.editText, "5")
            intervalBox.contentItem.text = "30"
            compare(intervalBox.editText, "30")
            intervalBox.editText = "15"
            compare(intervalBox.contentItem.text, "15")
        }

        function test_questionMarkHintStaysInTheWindow_data() {
            return [
                { tag: "room on the right", hint: leftHint, left: false },
                { tag: "at the right edge", hint: rightHint, left: true },
            ]
        }

        function test_questionMarkHintStaysInTheWindow(data) {
            var tip = data.hint.toolTip
            mouseMove(data.hint, 6, 6)
            tryVerify(function() { return tip.opened })
            if (data.left) {
                compare(tip.tipPosition, ToolTip.Right)
                compare(tip.x, -tip.width - 3 - tip.tipSize)
            } else {
                compare(tip.tipPosition, ToolTip.Left)
                compare(tip.x, data.hint.width + 3 + tip.tipSize)
            }
            mouseMove(root, 5, root.height - 5)
            tryVerify(function() { return !tip.visible })
        }

        function test_fontsResolve() {
            compare(regularText.fontInfo.family, "Roboto")
            compare(regularText.fontInfo.pixelSize, 14)
            compare(monoText.fontInfo.family, "Roboto Mono")
            compare(monoText.fontInfo.pixelSize, 13)
        }

        // The platform dialog inside the wrapper.
        function platformDialog() {
            for (var i = 0; i < fileDialog.resources.length; ++i) {
                if (String(fileDialog.resources[i]).indexOf("PlatformFileDialog") >= 0)
                    return fileDialog.resources[i]
            }
            return null
        }

        function test_fileDialogFilters() {
            compare(platformDialog().nameFilters, ["RINEX (*.rnx *.obs *.??O)", "All files (*)"])
            verify(fileDialog.allFilesSupported(["/data/base.21o", "/data/rover.RNX"]))
            verify(!fileDialog.allFilesSupported(["/data/base.21o", "/data/notes.txt"]),
                   "the \"All files\" entry does not let every file pass")
        }

        function test_fileDialogSelection_data() {
            return [
                { tag: "supported", files: ["file:///data/base.21o", "file:///data/rover.rnx"], accepted: 1, unsupported: 0,
                  paths: ["/data/base.21o", "/data/rover.rnx"] },
                { tag: "one outside the filters", files: ["file:///data/base.21o", "file:///data/notes.txt"],
                  accepted: 0, unsupported: 1, paths: ["/data/base.21o", "/data/rover.rnx"] },
            ]
        }

        function test_fileDialogSelection(data) {
            acceptedSpy.clear()
            unsupportedSpy.clear()
            rejectedSpy.clear()
            // What the platform dialog does when the user confirms.
            var dialog = platformDialog()
            dialog.files = data.files
            dialog.accepted()
            compare(acceptedSpy.count, data.accepted)
            compare(unsupportedSpy.count, data.unsupported)
            compare(rejectedSpy.count, 0)
            // The chosen files as local paths, as the inputs take them; a
            // refused choice leaves the last accepted one.
            compare(fileDialog.paths, data.paths)
        }

        function test_fileDialogIsAModalLayerWhileVisible() {
            var below = UI.ModalWindowsTracker.topWindow
            fileDialog.open()
            tryVerify(function() { return UI.ModalWindowsTracker.topWindow === fileDialog })
            fileDialog.close()
            tryVerify(function() { return UI.ModalWindowsTracker.topWindow === below })
            // The test window takes the keyboard back from the dialog.
            root.Window.window.requestActivate()
            tryVerify(function() { return root.Window.window.active })
        }
    }
}
