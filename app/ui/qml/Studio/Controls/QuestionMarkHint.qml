import QtQuick 2.15
import QtQuick.Window 2.15

import qml.Studio.Style 1.0

// A question mark that explains something in a tool tip while the mouse is
// over it. The tip stands to the right of the mark, or to its left where the
// window ends.
Image {
    id: root

    property alias toolTip: tip

    source: Images.circledQuestionMark
    sourceSize: Qt.size(12, 12)
    fillMode: Image.Pad

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
    }

    ToolTip {
        id: tip

        readonly property real gap: 3 + tipSize
        property bool onTheLeft: false

        padding: 10
        visible: mouseArea.containsMouse
        tipPosition: onTheLeft ? ToolTip.Right : ToolTip.Left
        x: onTheLeft ? -width - gap : root.width + gap
        y: (root.height - height) / 2 - 1

        onAboutToShow: {
            var window = root.Window.window
            var rightEdge = root.mapToItem(null, root.width + gap + width, 0).x
            onTheLeft = window !== null && rightEdge > window.width
        }
    }
}
