import QtQuick 2.15
import QtQuick 2.15 as QQ
import QtQuick.Controls 2.15 as QQC2

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0 as Controls
import qml.Studio.Controls.Plot 1.0 as PlotControls
import qml.Studio.Dialogs 1.0
import qml.Studio.Style 1.0

// The solution layers of a plot (layer 1 is the tab's file): each one on or
// off, a second one added from a file dialog or removed.
PlotControls.ComboBox {
    id: root

    property var isLayerPlottable: function(index) { return true }
    // One entry per layer; kept here because the popup's rows are made anew
    // each time it opens.
    property var layersCheckedState: []
    readonly property int maxLayersNumber: 2
    readonly property int layerSpacing: 10
    readonly property alias fileDialog: fileDialog
    readonly property alias unsupportedFormatPopup: unsupportedFormatPopup

    signal layerAdded(url file)
    signal layerRemoved(int index)
    signal layerToggled(int index)

    function toggleUnplottableLayers() {
        var states = layersCheckedState.slice()
        var changed = []
        for (var i = 0; i < states.length; ++i) {
            var state = states[i] && !!isLayerPlottable(i)
            if (state !== states[i]) {
                states[i] = state
                changed.push(i)
            }
        }
        layersCheckedState = states
        for (var j = 0; j < changed.length; ++j)
            layerToggled(changed[j])
        renewDisplayText()
    }

    function checkIfLayerFileSupported(file) {
        if (fileDialog.allFilesSupported([file]))
            return true
        unsupportedFormatPopup.open()
        return false
    }

    function renewDisplayText() {
        var on = []
        for (var i = 0; i < layersCheckedState.length; ++i) {
            if (layersCheckedState[i])
                on.push(i + 1)
        }
        displayText = on.length > 0 ? qsTr("Layers") + ": " + on.join(", ") : qsTr("Layers")
    }

    function setLayerChecked(index, checked) {
        var states = layersCheckedState.slice()
        states[index] = checked
        layersCheckedState = states
        renewDisplayText()
        layerToggled(index)
    }

    function layerCountChanged() {
        var states = layersCheckedState.slice()
        if (states.length < count)
            states.push(true)
        else if (states.length > count)
            states.pop()
        layersCheckedState = states
        toggleUnplottableLayers()
    }

    displayText: qsTr("Layers")
    onCountChanged: layerCountChanged()
    Component.onCompleted: layerCountChanged()

    popup: QQC2.Popup {
        y: root.height + 5
        topPadding: 10
        leftPadding: 10
        bottomPadding: 10
        rightPadding: 0
        implicitWidth: 140
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

        contentItem: Column {
            // The rows; they never scroll.
            Column {
                id: rows

                width: 140 - 20

                Repeater {
                model: root.popup.visible ? root.count : 0

                delegate: Item {
                    id: row

                    readonly property int layerIndex: index

                    width: rows.width
                    height: root.height

                    Controls.CheckBox {
                        id: checkBox
                        objectName: "layerCheckBox" + index
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: root.layerSpacing
                        font: root.font
                        text: qsTr("Layer") + " " + (index + 1)
                        enabled: !!root.isLayerPlottable(index)
                        checked: index < root.layersCheckedState.length ? root.layersCheckedState[index] : true
                        onToggled: root.setLayerChecked(index, checked)
                    }

                    MouseArea {
                        id: disabledHover
                        anchors.fill: checkBox
                        visible: !checkBox.enabled
                        hoverEnabled: true
                    }

                    Controls.ToolTip {
                        visible: disabledHover.visible && disabledHover.containsMouse
                        delay: 400
                        text: qsTr("This layer doesn't support the current plot type")
                        tipPosition: Controls.ToolTip.Right
                        x: -width - root.spacing / 2
                        y: checkBox.y
                    }

                    Controls.CloseButton {
                        objectName: "layerCloseButton" + index
                        visible: index > 0
                        anchors.right: parent.right
                        anchors.rightMargin: 15
                        anchors.verticalCenter: parent.verticalCenter
                        image.source: Images.layerClose
                        image.width: 12
                        image.height: 12
                        onClicked: {
                            // The removal destroys this row: nothing of it
                            // is used after.
                            var popup = root.popup
                            root.layerRemoved(index)
                            popup.close()
                        }
                    }
                }
                }
            }

            Item {
                objectName: "addLayerEntry"
                visible: root.count < root.maxLayersNumber
                width: rows.width
                height: visible ? root.height : 0

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: checkBoxProbe.leftPadding
                    spacing: root.layerSpacing

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        sourceSize: Qt.size(16, 16)
                        source: Images.plusIcon
                    }

                    Text {
                        objectName: "addLayerText"
                        text: qsTr("Add layer") + " " + (root.count + 1)
                        font: Fonts.regular
                        color: Colors.black
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        root.popup.close()
                        fileDialog.open()
                    }
                }
            }
        }

        background: Rectangle {
            radius: 4
            color: Colors.white
        }
    }

    // Where a check box draws its box: the add entry's icon stands there.
    Controls.CheckBox {
        id: checkBoxProbe
        visible: false
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Choose a solution file")
        nameFilters: [qsTr("All supported") + " (*.pos *.NMEA *.LLH *.csv)",
                      qsTr("Solution") + " (*.pos *.NMEA *.LLH)",
                      qsTr("Vexal Trove project") + " (*.csv)",
                      qsTr("All files") + " (*)"]
        onAccepted: root.layerAdded(fileDialog.file)
        onUnsupportedTypeGiven: unsupportedFormatPopup.open()
    }

    UnsupportedFormatPopup {
        id: unsupportedFormatPopup
        nameFilters: fileDialog.nameFilters
    }
}
