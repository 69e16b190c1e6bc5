import QtQuick 2.15

import qml.Studio.Style 1.0

// A text field followed by a fixed caption (a unit, a compass letter) in one
// frame.
FocusScope {
    id: root

    property alias acceptableInput: field.acceptableInput
    property alias text: field.text
    property alias font: field.font
    property alias color: field.color
    property alias validator: field.validator
    property alias inputMask: field.inputMask
    property alias extension: caption.text
    property alias border: frame.border
    property alias backgroundColor: frame.color
    // The width the frame takes besides the text itself: the field's
    // paddings and the caption.
    readonly property real chromeWidth: field.leftPadding + field.rightPadding + caption.width

    signal editingFinished()
    signal aboutToPaste()

    function rewind() {
        field.rewind()
    }

    implicitWidth: field.implicitWidth + caption.width
    implicitHeight: field.implicitHeight

    // The radius and border of a plain text field.
    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 4
        border.width: 1
        border.color: Colors.mildGray
        color: Colors.white
    }

    TextField {
        id: field
        anchors.left: parent.left
        anchors.right: caption.left
        anchors.verticalCenter: parent.verticalCenter
        focus: true
        background: null
        onEditingFinished: root.editingFinished()
        onAboutToPaste: root.aboutToPaste()
    }

    Text {
        id: caption
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 9
        rightPadding: 9
        font: field.font
        color: Colors.gray
    }

    // A thin shadow at the caption's edge while the text runs on under it.
    Rectangle {
        x: caption.x - width
        y: frame.border.width
        width: 1
        height: parent.height - 2 * frame.border.width
        color: Colors.gray
        visible: field.contentWidth > field.width - field.leftPadding - field.rightPadding
                 && field.cursorPosition < field.length
    }
}
