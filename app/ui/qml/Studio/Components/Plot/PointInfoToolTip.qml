import QtQuick 2.15

import UI 1.0 as UI
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The data of the point under the cursor with a button that copies it.
ToolTip {
    id: root

    // Maps the shown text to the text put on the clipboard.
    property var clipboardCopyProjectFunc: function(text) { return text }
    readonly property alias copyButton: copyButton

    closePolicy: ToolTip.NoAutoClose

    contentItem: Row {
        spacing: 4

        Text {
            id: label
            text: root.text
            font: Fonts.captionMono
            color: Colors.white
        }

        CopyButton {
            id: copyButton
            anchors.verticalCenter: parent.verticalCenter
            height: label.contentHeight
            width: height
            source: Images.copySoftBlue
            onClicked: clipboard.text = root.clipboardCopyProjectFunc(root.text)
        }
    }

    UI.Clipboard {
        id: clipboard
    }
}
