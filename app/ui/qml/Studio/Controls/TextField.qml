import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

// A text field that shows the beginning of a long text when it is left.
QQC2.TextField {
    id: control

    property color backgroundColor: Colors.white

    // Emitted when the paste shortcut is pressed, before the paste.
    signal aboutToPaste()

    function rewind() {
        cursorPosition = 0
    }

    font: Fonts.regular
    leftPadding: 12
    rightPadding: 12
    selectByMouse: true
    selectionColor: Colors.blueWeak
    selectedTextColor: color

    Keys.onPressed: {
        if (event.matches(StandardKey.Paste))
            control.aboutToPaste()
    }

    onActiveFocusChanged: {
        if (!activeFocus)
            rewind()
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 34
        radius: 4
        border.width: 1
        border.color: Colors.mildGray
        color: control.backgroundColor
    }
}
