import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// A question mark whose tool tip lists the accepted files: one row per
// extension, the description on the left and the extension on the right,
// the extensions padded so that their dots line up.
QuestionMarkHint {
    id: root

    // [description, extensions separated by single spaces] pairs, e.g.
    // ["Observation", ".**O .obs"].
    required property var fileTypeExtensionPairs

    // One {description, extension} per extension, the extension padded.
    readonly property var rows: {
        var entries = []
        for (var i = 0; i < fileTypeExtensionPairs.length; ++i) {
            var pair = fileTypeExtensionPairs[i]
            var extensions = String(pair[1]).split(" ")
            for (var j = 0; j < extensions.length; ++j) {
                if (extensions[j].length > 0)
                    entries.push({ description: String(pair[0]), extension: extensions[j] })
            }
        }
        var widest = 0
        for (var k = 0; k < entries.length; ++k)
            widest = Math.max(widest, internal.beforeDot(entries[k].extension).length)
        for (var m = 0; m < entries.length; ++m) {
            var extension = entries[m].extension
            var width = widest + 1 + internal.afterDot(extension).length
            while (extension.length < width)
                extension = " " + extension
            entries[m].extension = extension
        }
        return entries
    }

    QtObject {
        id: internal

        function beforeDot(extension) {
            var dot = extension.indexOf(".")
            return dot < 0 ? extension : extension.substring(0, dot)
        }

        function afterDot(extension) {
            var dot = extension.indexOf(".")
            return dot < 0 ? "" : extension.substring(dot + 1)
        }
    }

    toolTip.contentItem: ColumnLayout {
        spacing: 6

        Text {
            text: qsTr("Accepted files")
            font: Fonts.captionMedium
            color: Colors.white
        }

        GridLayout {
            columns: 2
            columnSpacing: 16
            rowSpacing: 2

            Repeater {
                model: root.rows.length * 2

                Text {
                    readonly property var row: root.rows[Math.floor(index / 2)]
                    readonly property bool isExtension: index % 2 === 1

                    Layout.alignment: isExtension ? Qt.AlignRight : Qt.AlignLeft
                    text: isExtension ? row.extension : row.description
                    font: isExtension ? Fonts.captionMono : Fonts.regular
                    color: isExtension ? Colors.white : Colors.mediumGray
                }
            }
        }
    }
}
