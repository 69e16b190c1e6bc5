import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import QtGraphicalEffects 1.15
import Qt.labs.settings 1.1

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The job kind of the side bar. The mode chosen last comes back at the next
// start.
QQC2.ComboBox {
    id: control

    // Why the page of an entry cannot run its jobs, by entry index (an
    // entry whose service is not installed); shown in the list.
    property var unavailable: ({})

    textRole: "title"
    valueRole: "icon"
    font: Fonts.subhead
    hoverEnabled: true

    model: [
        { title: qsTr("Kinematic processing"), listName: qsTr("Kinematic"), icon: Images.kinematicModeIcon, group: 0 },
        { title: qsTr("Static processing"), listName: qsTr("Static"), icon: Images.staticModeIcon, group: 0 },
        { title: qsTr("Drone data processing"), listName: qsTr("Drone data"), icon: Images.dronePpkIcon, group: 0 },
        { title: qsTr("Stop & Go with Vexal Trove"), listName: qsTr("Stop & Go with Vexal Trove"), icon: Images.sngModeIcon,
          group: 0 },
        { title: qsTr("Convert to RINEX"), listName: qsTr("Convert to RINEX"), icon: Images.convertModeIcon, group: 1 }
    ]

    Component.onCompleted: {
        var stored = parseInt(selectorSettings.value("currentModeIndex", 0))
        currentIndex = isNaN(stored) || stored < 0 || stored >= model.length ? 0 : stored
    }
    onActivated: selectorSettings.setValue("currentModeIndex", index)

    Settings {
        id: selectorSettings
        category: "processing-selector"
    }

    contentItem: RowLayout {
        spacing: 10

        Image {
            Layout.leftMargin: 12
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            sourceSize: Qt.size(20, 20)
            source: control.currentValue !== undefined ? control.currentValue : ""
        }

        Text {
            objectName: "selectorTitle"
            Layout.fillWidth: true
            text: control.displayText
            font: control.font
            color: Colors.black
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    indicator: Image {
        x: control.width - width - 14
        y: (control.height - height) / 2
        width: 12
        height: 8
        sourceSize: Qt.size(12, 8)
        source: Images.processingModeChevron
        rotation: control.popup.visible ? 180 : 0
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        radius: 4
        color: Colors.white
        border.width: 1
        border.color: control.popup.visible ? Colors.mediumGray : Colors.mildGray

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Colors.dimSteel
            opacity: control.pressed ? 0.15 : control.hovered ? 0.05 : 0
        }
    }

    delegate: QQC2.ItemDelegate {
        id: entry

        width: control.width
        highlighted: control.highlightedIndex === index
        topPadding: 0
        bottomPadding: 0
        implicitHeight: row.implicitHeight + (separatorLine.visible ? 9 : 0)

        contentItem: Item {
            implicitHeight: row.implicitHeight + (separatorLine.visible ? 9 : 0)

            Rectangle {
                id: separatorLine
                visible: index > 0 && modelData.group !== control.model[index - 1].group
                x: -entry.leftPadding
                width: control.width
                height: 1
                color: Colors.lightGray
            }

            RowLayout {
                id: row
                y: separatorLine.visible ? 9 : 0
                width: parent.width
                spacing: 10

                Image {
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    sourceSize: Qt.size(20, 20)
                    source: modelData.icon
                }

                Text {
                    Layout.fillWidth: true
                    text: modelData.listName
                    font: Fonts.regular
                    color: control.unavailable[index] !== undefined ? Colors.mediumGray : Colors.black
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "unavailableNote"
                    Layout.rightMargin: 12
                    visible: control.unavailable[index] !== undefined
                    text: qsTr("not installed")
                    font: Fonts.caption
                    color: Colors.mediumGray
                }
            }
        }

        background: Rectangle {
            color: entry.highlighted ? Colors.blueWeak : "transparent"
        }
    }

    popup: QQC2.Popup {
        y: control.height + 5
        width: control.width
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        topPadding: 8
        bottomPadding: 8
        leftPadding: 0
        rightPadding: 0

        contentItem: Column {
            Text {
                leftPadding: 12
                topPadding: 4
                bottomPadding: 8
                text: qsTr("Processing")
                font: Fonts.caption
                color: Colors.mediumGray
            }

            ListView {
                width: parent.width
                implicitHeight: contentHeight
                height: contentHeight
                interactive: false
                model: control.popup.visible ? control.delegateModel : null
                currentIndex: control.highlightedIndex
            }
        }

        background: Rectangle {
            radius: 4
            color: Colors.white
            layer.enabled: true
            layer.effect: DropShadow {
                verticalOffset: 1
                radius: 4
                samples: 9
                color: Qt.rgba(0.77, 0.77, 0.77, 0.15)
            }
        }
    }
}
