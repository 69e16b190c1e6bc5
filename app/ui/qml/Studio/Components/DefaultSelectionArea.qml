import QtQuick 2.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The empty form of an input: a dashed area that takes a dropped file or
// folder, or opens a dialog when clicked. Derived areas override
// onDropped(drop) and onClicked().
Item {
    id: root

    property string headerText: qsTr("Header")
    property string subheadText: qsTr("Subhead")
    property bool behaveAsButton: true
    readonly property alias containsDrag: dropArea.containsDrag
    property Component headerComponent: defaultHeader
    property Component subheadComponent: defaultSubhead
    property Component overlayComponent: defaultOverlay
    // Opened for a drop (or a dialog choice) of the wrong kind.
    property var unsupportedFormatPopup: null

    // Handles a drop that landed elsewhere as if it had landed here.
    function forwardDropEvent(drop) {
        onDropped(drop)
    }

    function onDropped(drop) {
    }

    function onClicked() {
    }

    implicitHeight: 58
    opacity: enabled ? 1 : 0.6

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "transparent"
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        radius: 4
        onDropped: root.onDropped(drop)
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        enabled: root.behaveAsButton
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.onClicked()
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 16)

        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: root.headerComponent
        }

        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: root.subheadComponent
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: root.overlayComponent
    }

    Component {
        id: defaultHeader

        Text {
            text: root.headerText
            font: Fonts.title
            color: Colors.black
        }
    }

    Component {
        id: defaultSubhead

        Text {
            text: root.subheadText
            font: Fonts.caption
            color: Colors.mediumGray
            lineHeight: 22
            lineHeightMode: Text.FixedHeight
            verticalAlignment: Text.AlignVCenter
        }
    }

    Component {
        id: defaultOverlay

        Rectangle {
            radius: 4
            color: Colors.dimSteel
            opacity: mouseArea.pressed ? 0.15 : mouseArea.containsMouse ? 0.05 : 0
        }
    }
}
