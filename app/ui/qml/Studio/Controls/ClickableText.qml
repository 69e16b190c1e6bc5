import QtQuick 2.15

import qml.Studio.Style 1.0

// A text link. Hovering darkens the known link colours (primary blue, red);
// soft blue stays as it is.
Text {
    id: root

    property bool mouseEnabled: true

    signal clicked()

    font: Fonts.regular

    // The colour the text has outside its states: the hovered colour comes
    // from it, also when the link turns from disabled to hovered at once.
    property color restColor: color
    onColorChanged: {
        if (state === "")
            restColor = color
    }

    function hoverColorOf(base) {
        if (Qt.colorEqual(base, Colors.primaryBlue))
            return Colors.blueDark
        if (Qt.colorEqual(base, Colors.red))
            return Colors.redDark
        if (Qt.colorEqual(base, Colors.blueSoft))
            return Colors.blueSoft
        console.warn("Unexpected label color, falling back to the label color")
        return base
    }

    states: [
        State {
            name: "disabled"
            when: !root.enabled
            PropertyChanges { target: root; color: Colors.mediumGray }
        },
        State {
            name: "hovered"
            when: mouseArea.containsMouse
            PropertyChanges { target: root; explicit: true; color: root.hoverColorOf(root.restColor) }
        }
    ]

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        enabled: root.mouseEnabled
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
