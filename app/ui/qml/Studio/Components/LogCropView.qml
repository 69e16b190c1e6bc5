import QtQuick 2.15

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The time window and interval of the data a job uses, kept in the settings
// of the popup that holds the view ("startTimeEnabled", "endTimeEnabled",
// "intervalEnabled", "dateStart", "timeStart", "dateEnd", "timeEnd",
// "timeInterval"). A new file's first and last observation times fill and
// store the fields at once; a pasted text with a date or a time fills them.
Row {
    id: root

    property var settings: null
    required property var preprocessor
    // The width the owner has for the view; the groups move closer together
    // where it is less than they take 40 apart (0: no limit).
    property real roomWidth: 0

    readonly property string dateFormat: "yyyy.MM.dd"
    readonly property string timeFormat: "hh:mm:ss"

    // UTC; 0 ms since 1970 while "From" is unchecked.
    function getStartTime() {
        return internal.storedTime(fromBox.checked, "dateStart", "timeStart")
    }

    function getEndTime() {
        return internal.storedTime(toBox.checked, "dateEnd", "timeEnd")
    }

    // Seconds; 0 while "Interval" is unchecked.
    function getTimeInterval() {
        return intervalBox.checked ? SettingsUtils.getFloatFromSettings(settings, "timeInterval", 1) : 0
    }

    function resetToDefault() {
        fromBox.checked = false
        toBox.checked = false
        internal.showObservationTimes()
        intervalBox.checked = false
        internal.showInterval(1)
    }

    function saveToSettings() {
        settings.setValue("startTimeEnabled", fromBox.checked)
        settings.setValue("endTimeEnabled", toBox.checked)
        settings.setValue("intervalEnabled", intervalBox.checked)
        internal.storeTexts()
        settings.setValue("timeInterval", Numbers.isNumeric(intervalCombo.editText) ? parseFloat(intervalCombo.editText) : 0)
    }

    spacing: {
        var groups = fromColumn.width + toColumn.width + intervalColumn.width
        return roomWidth > 0 ? Math.max(12, Math.min(40, (roomWidth - groups) / 2)) : 40
    }

    Component.onCompleted: {
        fromBox.checked = SettingsUtils.getBoolFromSettings(settings, "startTimeEnabled", false)
        toBox.checked = SettingsUtils.getBoolFromSettings(settings, "endTimeEnabled", false)
        intervalBox.checked = SettingsUtils.getBoolFromSettings(settings, "intervalEnabled", false)
        startDate.text = internal.shownDate(settings.value("dateStart", ""))
        startTime.text = internal.shownTime(settings.value("timeStart", ""))
        endDate.text = internal.shownDate(settings.value("dateEnd", ""))
        endTime.text = internal.shownTime(settings.value("timeEnd", ""))
        internal.showInterval(SettingsUtils.getFloatFromSettings(settings, "timeInterval", 1))
    }

    Connections {
        target: root.preprocessor

        function onFinished() {
            internal.showObservationTimes()
            internal.storeTexts()
        }
    }

    QtObject {
        id: internal

        readonly property string datePlaceholder: "yyyy.mm.dd"
        readonly property string timePlaceholder: "hh:mm:ss"

        function shownDate(text) {
            return /^[0-9]{4}\.[0-9]{2}\.[0-9]{2}$/.test(text) ? text : datePlaceholder
        }

        function shownTime(text) {
            return /^[0-9]{2}:[0-9]{2}:[0-9]{2}$/.test(text) ? text : timePlaceholder
        }

        function storedTime(enabled, dateKey, timeKey) {
            if (!enabled)
                return new Date(0)
            var text = root.settings.value(dateKey, "") + " " + root.settings.value(timeKey, "")
            return utils.dateTimeFromString(text, root.dateFormat + " " + root.timeFormat)
        }

        function showObservationTimes() {
            startDate.text = shownDate(utils.toDateString(root.preprocessor.firstObsTime, root.dateFormat))
            startTime.text = shownTime(utils.toTimeString(root.preprocessor.firstObsTime, root.timeFormat))
            endDate.text = shownDate(utils.toDateString(root.preprocessor.lastObsTime, root.dateFormat))
            endTime.text = shownTime(utils.toTimeString(root.preprocessor.lastObsTime, root.timeFormat))
        }

        function storeTexts() {
            root.settings.setValue("dateStart", startDate.text)
            root.settings.setValue("timeStart", startTime.text)
            root.settings.setValue("dateEnd", endDate.text)
            root.settings.setValue("timeEnd", endTime.text)
        }

        function showInterval(seconds) {
            var text = String(seconds)
            intervalCombo.currentIndex = intervalCombo.model.indexOf(text)
            intervalCombo.editText = text
        }

        // The clipboard's date and time go into the fields of one pair.
        function paste(dateField, timeField) {
            var parts = formatter.format(clipboard.text)
            if (parts.date && parts.date.length > 0)
                dateField.text = parts.date
            if (parts.time && parts.time.length > 0)
                timeField.text = parts.time
        }
    }

    Column {
        id: fromColumn
        spacing: 8

        CheckBox {
            id: fromBox
            objectName: "fromBox"
            text: qsTr("From")
        }

        Row {
            spacing: 8
            enabled: fromBox.checked

            TemplatedTextField {
                id: startDate
                objectName: "startDate"
                width: 105
                templateText: internal.datePlaceholder
                onAboutToPaste: internal.paste(startDate, startTime)
            }

            TemplatedTextField {
                id: startTime
                objectName: "startTime"
                width: 90
                templateText: internal.timePlaceholder
                onAboutToPaste: internal.paste(startDate, startTime)
            }
        }
    }

    Column {
        id: toColumn
        spacing: 8

        CheckBox {
            id: toBox
            objectName: "toBox"
            text: qsTr("To")
        }

        Row {
            spacing: 8
            enabled: toBox.checked

            TemplatedTextField {
                id: endDate
                objectName: "endDate"
                width: 105
                templateText: internal.datePlaceholder
                onAboutToPaste: internal.paste(endDate, endTime)
            }

            TemplatedTextField {
                id: endTime
                objectName: "endTime"
                width: 90
                templateText: internal.timePlaceholder
                onAboutToPaste: internal.paste(endDate, endTime)
            }
        }
    }

    Column {
        id: intervalColumn
        spacing: 8

        CheckBox {
            id: intervalBox
            objectName: "intervalBox"
            text: qsTr("Interval")
        }

        ComboBoxWithExtension {
            id: intervalCombo
            objectName: "intervalCombo"
            width: Math.max(100, fittingWidth)
            enabled: intervalBox.checked
            extension: qsTr("s")
            model: ["0", "0.05", "0.1", "0.2", "0.25", "0.5", "1", "5", "10", "15", "30", "60"]
            validator: UI.DoubleValidator {
                bottom: 0
            }
        }
    }

    Core.QmlUtils {
        id: utils
    }

    Core.DateFormatter {
        id: formatter
        dateFormat: root.dateFormat
        timeFormat: root.timeFormat
    }

    UI.Clipboard {
        id: clipboard
    }
}
