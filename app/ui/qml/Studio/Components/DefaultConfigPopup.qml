import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The frame of a panel's settings popup: a title, a two-column grid of label
// and field pairs, and "Save", "Cancel", "Reset to default". Nothing is
// stored until "Save"; the popups built on it override saveToSettings(),
// setParamsFromSettings() and resetSettings().
ModalPopup {
    id: root

    property string title: ""
    default property alias content: grid.data
    property bool closedBySave: false

    function saveToSettings() {
    }

    function setParamsFromSettings() {
    }

    function resetSettings() {
    }

    function save() {
        root.saveToSettings()
        root.setParamsFromSettings()
        root.closedBySave = true
        root.close()
    }

    width: 800
    height: 600
    padding: 0

    background: Rectangle {
        color: Colors.white
        radius: 8
    }

    contentItem: Item {
        Text {
            id: titleText
            objectName: "popupTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30
            text: root.title
            font: Fonts.header
            color: Colors.black
        }

        CloseButton {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 15
            anchors.rightMargin: 15
            onClicked: root.close()
        }

        Scrollable {
            id: scrollable
            objectName: "popupScrollable"
            anchors.top: titleText.bottom
            anchors.topMargin: 30
            anchors.bottom: separator.top
            anchors.bottomMargin: 10
            x: 30
            width: parent.width - 60
            contentWidth: width
            contentHeight: grid.implicitHeight + 10
            backgroundColor: Colors.white
            scrollBarRightMargin: -15

            GridLayout {
                id: grid
                width: scrollable.width
                columns: 2
                rowSpacing: 40
                columnSpacing: 14
            }
        }

        Rectangle {
            id: separator
            anchors.bottom: footer.top
            anchors.bottomMargin: 20
            width: parent.width
            height: 1
            color: Colors.lightGray
        }

        ConfigPopupFooter {
            id: footer
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            x: 30
            width: parent.width - 60
            onSaveClicked: root.save()
            onResetClicked: root.resetSettings()
            onCancelClicked: root.close()
        }
    }
}
