import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The chosen points table of Vexal Trove, and the solution qualities that the
// averaging takes. A table the averaging could not use (missing columns, no
// points, a point's window that does not read) is shown with the reason, in
// red; it is not usable.
FileSetView {
    id: root

    required property var params
    readonly property alias preprocessor: preprocessor
    // The check of the table has ended and found it can be averaged.
    readonly property bool usable: preprocessor.usable

    function allSettingsValid() {
        return params.qualityFilter !== Core.StopAndGoParams.NoQuality
    }

    alarmMode: preprocessor.problem.length > 0

    Core.CsvPreprocessor {
        id: preprocessor
        file: root.filePaths.length > 0 ? String(root.filePaths[0]) : ""
    }

    Text {
        objectName: "csvProblem"
        Layout.fillWidth: true
        visible: text.length > 0
        text: preprocessor.problem
        font: Fonts.caption
        color: Colors.redDark
        wrapMode: Text.Wrap
    }

    // The boxes go on to a second line where the card is narrow.
    Flow {
        Layout.fillWidth: true
        spacing: 16

        Text {
            height: qualityRepeater.count > 0 ? qualityRepeater.itemAt(0).height : implicitHeight
            text: qsTr("Data quality")
            font: Fonts.regular
            color: Colors.black
            verticalAlignment: Text.AlignVCenter
        }

        Repeater {
            id: qualityRepeater
            model: [Core.StopAndGoParams.Fix, Core.StopAndGoParams.Float, Core.StopAndGoParams.Single]

            CheckBox {
                readonly property int quality: modelData
                objectName: "quality" + Stringify.qualityValue(quality)
                text: Stringify.qualityValue(quality)
                checked: (root.params.qualityFilter & quality) !== 0
                onToggled: {
                    root.params.qualityFilter = checked ? (root.params.qualityFilter | quality)
                                                        : (root.params.qualityFilter & ~quality)
                    checked = Qt.binding(function() { return (root.params.qualityFilter & quality) !== 0 })
                }
            }
        }
    }
}
