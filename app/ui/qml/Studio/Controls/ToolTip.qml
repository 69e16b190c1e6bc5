import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

// A dark tool tip with a tip on one of its edges.
QQC2.ToolTip {
    id: control

    enum TipPosition {
        Top,
        Bottom,
        Left,
        Right
    }

    property int tipPosition: ToolTip.Top
    // Half the diagonal of the turned square, rounded up.
    readonly property int tipSize: 6

    padding: 4

    contentItem: Text {
        text: control.text
        font: Fonts.caption
        color: Colors.white
        wrapMode: Text.Wrap
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 4
            color: Colors.heavyGray
        }

        Rectangle {
            width: 8
            height: 8
            rotation: 45
            color: Colors.heavyGray
            x: {
                switch (control.tipPosition) {
                case ToolTip.Left: return -width / 2
                case ToolTip.Right: return parent.width - width / 2
                }
                return (parent.width - width) / 2
            }
            y: {
                switch (control.tipPosition) {
                case ToolTip.Top: return -height / 2
                case ToolTip.Bottom: return parent.height - height / 2
                }
                return (parent.height - height) / 2
            }
        }
    }
}
