import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// "Unsupported file format" with the formats to try instead: the given text,
// or the extensions of the name filters ("RINEX (*.rnx *.[0-9][0-9]O)" gives
// RNX and **O; a character class such as [CGN] gives one entry per letter).
MessageDialog {
    id: root

    property var nameFilters: []
    property string informativeText: ""
    readonly property alias text: body.text

    // The upper-case extensions of the filters, "All ..." filters left out.
    function formatsOf(filters) {
        var entries = []
        for (var i = 0; i < filters.length; ++i) {
            var filter = String(filters[i])
            if (filter.toLowerCase().indexOf("all") >= 0)
                continue
            var open = filter.indexOf("(")
            var close = filter.lastIndexOf(")")
            if (open < 0 || close < open)
                continue
            var wildcards = filter.substring(open + 1, close).split(" ")
            for (var j = 0; j < wildcards.length; ++j) {
                var wildcard = wildcards[j]
                if (wildcard.length === 0 || wildcard === "*")
                    continue
                var dot = wildcard.indexOf(".")
                var entry = dot < 0 ? wildcard : wildcard.substring(dot + 1)
                if (entries.indexOf(entry) < 0)
                    entries.push(entry)
            }
        }
        var formats = []
        for (var k = 0; k < entries.length; ++k) {
            var text = entries[k].split("[0-9]").join("*").split("?").join("*")
            var bracket = text.indexOf("[")
            if (bracket < 0) {
                formats.push(text.toUpperCase())
                continue
            }
            text = text.split("[").join("").split("]").join("")
            var lastStar = text.lastIndexOf("*")
            var head = text.substring(0, lastStar + 1)
            var letters = text.substring(lastStar + 1)
            for (var m = 0; m < letters.length; ++m)
                formats.push((head + letters[m]).toUpperCase())
        }
        return formats
    }

    function textOf(filters) {
        var formats = formatsOf(filters)
        if (formats.length === 0)
            return ""
        if (formats.length === 1)
            return qsTr("Try uploading a %1 file").arg(formats[0])
        return qsTr("Try uploading the following formats: %1").arg(formats.join(", "))
    }

    width: 340
    titleText: qsTr("Unsupported file format")
    dialogButtons: MessageDialog.OkButton

    Text {
        id: body
        Layout.fillWidth: true
        text: root.informativeText.length > 0 ? root.informativeText : root.textOf(root.nameFilters)
        font: Fonts.regular
        color: Colors.black
        lineHeight: 22
        lineHeightMode: Text.FixedHeight
        wrapMode: Text.Wrap
    }
}
