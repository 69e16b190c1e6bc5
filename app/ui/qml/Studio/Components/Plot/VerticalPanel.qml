import QtQuick 2.15

import qml.Studio.Controls.Plot 1.0 as PlotControls
import qml.Studio.Style 1.0

// The buttons right of a plot: fit, centre origin, show base position.
Rectangle {
    id: root

    readonly property alias fitHorizontalButton: fitHorizontalButton
    readonly property alias fitVerticalButton: fitVerticalButton
    readonly property alias centerOriginButton: centerOriginButton
    readonly property alias showBaseButton: showBaseButton
    // The show-base-position button comes with the separator above it.
    property bool showBaseButtonShown: true

    width: 40
    color: Colors.white

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 20

        PlotControls.Button {
            id: fitHorizontalButton
            objectName: "fitHorizontalButton"
            anchors.horizontalCenter: parent.horizontalCenter
            buttonIcon: Images.fitHorizontal
            tooltipText: qsTr("Fit horizontally")
        }

        PlotControls.Button {
            id: fitVerticalButton
            objectName: "fitVerticalButton"
            anchors.horizontalCenter: parent.horizontalCenter
            buttonIcon: Images.fitVertical
            tooltipText: qsTr("Fit vertically")
        }

        PlotControls.Button {
            id: centerOriginButton
            objectName: "centerOriginButton"
            anchors.horizontalCenter: parent.horizontalCenter
            buttonIcon: Images.centerOriginButtonIcon
            tooltipText: qsTr("Center origin")
        }

        Item {
            // The separator and the button each cancel the column spacing
            // above them.
            width: parent.width
            height: 1 + showBaseButton.height
            visible: root.showBaseButtonShown
            transform: Translate { y: -20 }

            Rectangle {
                x: 8
                width: parent.width - 16
                height: 1
                color: Colors.lightGray
            }

            PlotControls.Button {
                id: showBaseButton
                objectName: "showBaseButton"
                y: 1
                anchors.horizontalCenter: parent.horizontalCenter
                checkable: true
                buttonIcon: Images.showBaseButtonIcon
                tooltipText: qsTr("Show base position")
            }
        }
    }
}
