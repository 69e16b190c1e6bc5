import QtQuick 2.15

import qml.Studio.Style 1.0

// A tool tip with rich text and a "Don't show again" link.
ToolTip {
    id: control

    property string tooltipText
    // The pointer is over the tool tip.
    readonly property alias hovered: hover.hovered

    signal btnClicked()

    delay: 400

    contentItem: Column {
        HoverHandler {
            id: hover
        }
        Text {
            width: Math.min(implicitWidth, control.availableWidth)
            padding: 4
            text: control.tooltipText
            textFormat: Text.RichText
            font: Fonts.caption
            color: Colors.white
            wrapMode: Text.Wrap
        }

        ClickableText {
            x: parent.width - width
            text: qsTr("Don't show again")
            font: Fonts.captionMedium
            color: Colors.blueSoft
            onClicked: control.btnClicked()
        }
    }
}
