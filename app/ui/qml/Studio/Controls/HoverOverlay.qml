import QtQuick 2.15

import qml.Studio.Style 1.0

// The dim layer over a control: faint while hovered, darker while pressed.
Rectangle {
    property bool hovered: false
    property bool pressed: false

    color: Colors.dimSteel
    opacity: pressed ? 0.15 : hovered ? 0.05 : 0
}
