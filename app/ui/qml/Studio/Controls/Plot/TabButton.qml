import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

// A tab of the plot browser: file icon, the name and a close button. A name
// too long for the tab keeps its extension and the end of its stem, which
// tell reruns of one rover apart ("nw2_3240_3.pos" reads "nw…40_3.pos"):
// only the stem is elided, more of its start than of its end. The current tab is white and drawn
// over its neighbours. A narrow tab gives its room to the name: no icon, and
// the close button only while the tab is hovered. The tool tip shows
// `toolTipText` (the file's full path in the browser) whenever it says more
// than the tab.
QQC2.TabButton {
    id: control

    // The browser's current tab; by default the tab bar's.
    property int browserCurrentIndex: QQC2.TabBar.tabBar ? QQC2.TabBar.tabBar.currentIndex : -1
    readonly property bool isCurrentTab: QQC2.TabBar.index === browserCurrentIndex
    property string currentTabFileName: ""
    property bool showCloseButton: true
    property string toolTipText: text
    readonly property bool narrow: width < 150
    readonly property bool elided: shownText !== text
    // The name as the tab shows it: whole when it fits, else the extension,
    // a third of what fits of the stem from its start and two thirds from
    // its end.
    readonly property string shownText: {
        var room = label.width - 1
        if (metrics.advanceWidth(text) <= room)
            return text
        var dot = text.lastIndexOf(".")
        var stem = dot > 0 ? text.substring(0, dot) : text
        var extension = dot > 0 ? text.substring(dot) : ""
        for (var kept = stem.length - 1; kept > 0; --kept) {
            var fromStart = Math.floor(kept / 3)
            var shown = stem.substring(0, fromStart) + "\u2026" + stem.substring(stem.length - (kept - fromStart))
                    + extension
            if (metrics.advanceWidth(shown) <= room)
                return shown
        }
        return "\u2026" + extension
    }
    readonly property alias label: label
    readonly property alias toolTip: toolTip

    signal closed()

    FontMetrics {
        id: metrics
        font: control.font
    }

    implicitHeight: 36
    implicitWidth: iconArea.width + 2 * content.spacing + label.implicitWidth
                   + (closeButton.visible && !narrow ? closeButton.width + 13 : 0)
    padding: 0
    hoverEnabled: true
    font: Fonts.regular
    z: isCurrentTab ? 1 : 0

    contentItem: Item {
        Row {
            id: content

            anchors.fill: parent
            spacing: 6

            Item {
                id: iconArea
                width: control.narrow ? 8 : 14 + 16
                height: parent.height

                Image {
                    visible: !control.narrow
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    sourceSize: Qt.size(16, 16)
                    source: Images.fileIcon
                }
            }

            Text {
                id: label

                // A narrow tab's close button lies over the end of the name
                // while it is hovered, so the name keeps the room.
                width: Math.max(0, content.width - iconArea.width - content.spacing
                                - (control.narrow ? 4 : content.spacing + (closeButton.visible ? closeButton.width + 13 : 0)))
                height: parent.height
                text: control.shownText
                font: control.font
                color: Colors.black
                // Only when even the extension does not fit.
                elide: Text.ElideLeft
                verticalAlignment: Text.AlignVCenter
            }
        }

        Rectangle {
            visible: control.narrow && closeButton.visible
            anchors.right: parent.right
            width: closeButton.width + 12
            height: parent.height - 8
            anchors.verticalCenter: parent.verticalCenter
            color: control.isCurrentTab ? Colors.white : Colors.lightGray
        }

        CloseButton {
            id: closeButton
            visible: control.showCloseButton && (!control.narrow || control.hovered)
            anchors.right: parent.right
            anchors.rightMargin: control.narrow ? 6 : 13
            anchors.verticalCenter: parent.verticalCenter
            overlayWidth: width * 2
            onClicked: control.closed()
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: control.isCurrentTab ? Colors.white : Colors.lightGray
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 8
            color: control.isCurrentTab ? Colors.white : Colors.lightGray
        }

        Rectangle {
            visible: !control.isCurrentTab
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 26
            color: Colors.mildGray
        }

        Rectangle {
            visible: !control.isCurrentTab
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 26
            color: Colors.mildGray
        }
    }

    QQC2.ToolTip {
        id: toolTip
        visible: control.hovered && (control.elided || label.truncated || control.toolTipText !== control.text)
        delay: 400
        text: control.toolTipText
        leftPadding: 5
        rightPadding: 5

        contentItem: Text {
            text: toolTip.text
            font: Fonts.regular
            color: Colors.black
        }

        background: Rectangle {
            radius: 4
            color: Colors.lightGray
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
