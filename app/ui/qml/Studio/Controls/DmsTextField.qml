import QtQuick 2.15

import UI 1.0 as UI
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// Entry of a latitude (maxDegreesValue 90) or a longitude (180) in degrees,
// minutes and seconds: sign, degrees, "°", minutes, "′", seconds with five
// decimals, "″". The sign alone gives the direction (west and south are
// negative): no direction letter is shown beside it. A pasted text ending in
// the western (southern) direction letter is entered as a negative angle.
TextFieldWithExtension {
    id: root

    required property int maxDegreesValue
    readonly property int degreeDigits: String(Math.abs(maxDegreesValue)).length

    readonly property int degrees: internal.parts[0]
    readonly property int minutes: internal.parts[1]
    readonly property real seconds: internal.parts[2]

    // The text to put into the field for a core::Dms value; the mask adds
    // the separators.
    function formatDms(dms) {
        var positive = dms.degrees >= 0 && dms.minutes >= 0 && dms.seconds >= 0
        return (positive ? "+" : "-")
                + internal.zeroPadded(String(Math.abs(dms.degrees)), degreeDigits)
                + internal.zeroPadded(String(Math.abs(dms.minutes)), 2)
                + internal.zeroPadded(Math.abs(dms.seconds).toFixed(5), 8)
    }

    font: Fonts.regularMono
    inputMask: "#" + internal.zeroPadded("", degreeDigits) + "°00′00.00000″;_"
    validator: UI.DmsValidator { maxDegrees: root.maxDegreesValue }
    extension: qsTr("dms")

    // A text with a direction letter gets the sign for the mask's sign
    // place: "-" for west (south), "+" for east (north). The clipboard gets
    // its own text back at the next change of the field.
    onAboutToPaste: {
        var pasted = clipboard.text
        var parts = internal.split(pasted)
        if (parts.length !== 4)
            return
        var sign = ""
        if (parts[3] === (maxDegreesValue > 90 ? "W" : "S"))
            sign = "-"
        else if (parts[3] === (maxDegreesValue > 90 ? "E" : "N"))
            sign = "+"
        if (sign === "")
            return
        internal.clipboardToRestore = pasted
        internal.restorePending = true
        clipboard.text = sign + pasted
    }

    onTextChanged: {
        if (!internal.restorePending)
            return
        internal.restorePending = false
        clipboard.text = internal.clipboardToRestore
    }

    UI.Clipboard {
        id: clipboard
    }

    QtObject {
        id: internal

        property bool restorePending: false
        property string clipboardToRestore

        // Degrees, minutes and seconds of the text; a leading "-" makes the
        // first part that is not zero negative.
        readonly property var parts: {
            var numbers = split(root.text).map(function(part) {
                return Numbers.isNumeric(part) ? parseFloat(part) : 0
            })
            while (numbers.length < 3)
                numbers.push(0)
            if (root.text.startsWith("-")) {
                for (var i = 0; i < numbers.length; ++i) {
                    if (numbers[i] !== 0) {
                        numbers[i] = -Math.abs(numbers[i])
                        break
                    }
                }
            }
            return numbers
        }

        function split(text) {
            return text.split(/[°′″'" ]/).map(function(part) {
                return part.trim()
            }).filter(function(part) {
                return part.length > 0
            })
        }

        function zeroPadded(text, width) {
            while (text.length < width)
                text = "0" + text
            return text
        }
    }
}
