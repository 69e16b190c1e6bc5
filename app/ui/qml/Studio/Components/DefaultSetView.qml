import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The chosen form of an input: a white card with a header row, a close
// button and the input's own settings below the header. A drop anywhere on
// the card goes to onDropped(drop), which derived views override.
Item {
    id: root

    default property alias content: column.data
    property alias dropFileArea: dropArea
    property real radius: 4
    property bool active: true
    property bool alarmMode: false
    property bool closable: true
    property Component headerComponent: null
    property var unsupportedFormatPopup: null

    signal cancelled()

    function onDropped(drop) {
    }

    // The header alone keeps 18 above and below, a card with settings 12.
    readonly property real verticalMargin: column.visibleChildren.length > 1 ? 12 : 18

    implicitHeight: column.implicitHeight + 2 * verticalMargin
    opacity: enabled && active ? 1 : 0.6

    Rectangle {
        id: background
        anchors.fill: parent
        radius: root.radius
        color: Colors.white
        border.width: 1
        border.color: root.alarmMode ? Colors.redDark : Colors.lightGray
    }

    // Between the card and its content: the highlight tints the white card
    // and leaves the texts on it as they are.
    DropArea {
        id: dropArea
        anchors.fill: parent
        radius: root.radius
        showBorderWhenInactive: false
        onDropped: root.onDropped(drop)
    }

    ColumnLayout {
        id: column
        x: 12
        y: root.verticalMargin
        width: root.width - 12 - 13
        spacing: 10

        Loader {
            id: header
            Layout.fillWidth: true
            Layout.rightMargin: root.closable ? closeButton.width + 8 : 0
            sourceComponent: root.headerComponent
        }
    }

    CloseButton {
        id: closeButton
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.rightMargin: 13
        y: root.verticalMargin + (header.height - height) / 2
        visible: root.closable
        onClicked: root.cancelled()
    }
}
