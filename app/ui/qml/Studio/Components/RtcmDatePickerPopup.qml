import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// RTCM data carry no full date: before an RTCM log is converted the user
// confirms the date its data start on. The popup opens by itself when the
// date of `filePath` is known (from the file name, else the file's times).
// Owners attach to "Confirm" (`okButton`) to hand `startDate` on, and take a
// close without it as the removal of the file.
MessageDialog {
    id: root

    property string filePath: ""
    property date startDate: new Date()

    readonly property string dateFormat: "yyyy.MM.dd"
    readonly property alias dateField: field

    // The calendar date of a date value as the text of the field. A date that
    // is the start of a UTC day keeps its UTC date whatever the local zone.
    function dateText(value) {
        if (!value || isNaN(value.getTime()))
            return ""
        var utcMidnight = value.getUTCHours() === 0 && value.getUTCMinutes() === 0
                && value.getUTCSeconds() === 0 && value.getUTCMilliseconds() === 0
        var year = utcMidnight ? value.getUTCFullYear() : value.getFullYear()
        var month = (utcMidnight ? value.getUTCMonth() : value.getMonth()) + 1
        var day = utcMidnight ? value.getUTCDate() : value.getDate()
        var padded = function(number, width) {
            var text = String(number)
            while (text.length < width)
                text = "0" + text
            return text
        }
        return padded(year, 4) + "." + padded(month, 2) + "." + padded(day, 2)
    }

    // The date of a "yyyy.MM.dd" text at local noon: the same calendar date
    // in every zone and in every conversion to a date without time.
    function dateOf(text) {
        var match = /^([0-9]{4})\.([0-9]{2})\.([0-9]{2})$/.exec(text)
        if (!match)
            return new Date(NaN)
        return new Date(parseInt(match[1], 10), parseInt(match[2], 10) - 1, parseInt(match[3], 10), 12)
    }

    width: 330
    titleText: qsTr("Check start date of the log")
    dialogButtons: MessageDialog.OkButton | MessageDialog.CancelButton
    okButton.text: qsTr("Confirm")
    okButton.enabled: field.acceptableInput && !isNaN(root.dateOf(field.text).getTime())

    onAboutToShow: field.text = root.dateText(root.startDate)

    Core.RtcmDateDetector {
        id: detector
        filePath: root.filePath
        onStartDateDetected: {
            root.startDate = root.dateOf(root.dateText(detector.startDate))
            root.open()
        }
    }

    Core.QmlUtils {
        id: utils
    }

    Text {
        objectName: "dateQuestion"
        Layout.fillWidth: true
        text: qsTr("To convert %1 to RINEX Vexal Studio needs a start date").arg(utils.fileName(root.filePath))
        font: Fonts.regular
        color: Colors.black
        lineHeight: 22
        lineHeightMode: Text.FixedHeight
        wrapMode: Text.Wrap
    }

    TemplatedTextField {
        id: field
        objectName: "dateField"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 120
        templateText: "yyyy.mm.dd"
        horizontalAlignment: TextInput.AlignHCenter
        validator: RegularExpressionValidator {
            regularExpression: /[0-9]{4}\.[0-9]{2}\.[0-9]{2}/
        }
        onTextChanged: {
            if (acceptableInput)
                root.startDate = root.dateOf(text)
        }
        onEditingFinished: {
            if (acceptableInput)
                root.startDate = root.dateOf(text)
        }
    }
}
