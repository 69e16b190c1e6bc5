import QtQuick 2.15

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The antenna settings of one receiver: whether an antenna height applies,
// the receiver model (chosen only when the file's header does not name it),
// the antenna type of the calibration file for an antenna the file does not
// know under the header's name, and the measured height. Nothing is published until "Save"; a new file's
// header is taken and published at once; closing forgets unsaved edits.
ModalPopup {
    id: root

    required property var preprocessor
    property Core.AntennaInfo antennaInfo: Core.AntennaInfo {}
    property string title: qsTr("Antenna height")
    property bool converterMode: false
    // The demonstration pictures of the models with a height offset.
    property Component txDemoImageComponent: txRoverImage
    property Component tx5Tx7DemoImageComponent: tx5Tx7RoverImage

    // Published by "Save" and by a new header.
    readonly property alias useAntennaHeight: committed.useAntennaHeight
    readonly property alias receiver: committed.receiver
    readonly property alias measuredHeight: committed.measuredHeight
    readonly property alias antennaHeight: committed.antennaHeight
    // The calibration file's antenna type chosen for the header's antenna;
    // empty when none is.
    readonly property alias antennaType: committed.antennaType

    function save() {
        internal.commit()
        close()
    }

    width: 564
    height: Math.max(330, implicitHeight)
    padding: 30

    onClosed: internal.resetWorkingValues()
    Component.onCompleted: internal.resetWorkingValues()

    background: Rectangle {
        color: Colors.brightGray
        radius: 4

        CloseButton {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 15
            anchors.rightMargin: 15
            onClicked: root.close()
        }
    }

    Connections {
        target: root.preprocessor

        function onFinished() {
            receiverBox.currentIndex = internal.indexOfReceiver(root.preprocessor.receiverType)
            heightField.text = internal.heightText(root.preprocessor.antennaParams.height)
            antennaBox.currentIndex = 0
            internal.commit()
        }
    }

    QtObject {
        id: committed
        property bool useAntennaHeight: true
        property int receiver: Core.AntennaInfo.Unknown
        property real measuredHeight: 0
        property real antennaHeight: 0
        property string antennaType: ""
    }

    QtObject {
        id: internal

        readonly property var receiverTypes: models.receiverTypes()
        readonly property int workingReceiver: receiverBox.currentIndex >= 0 ? receiverTypes[receiverBox.currentIndex]
                                                                                : Core.AntennaInfo.Unknown
        readonly property real workingMeasuredHeight: Numbers.isNumeric(heightField.text) ? parseFloat(heightField.text) : 0
        readonly property real workingAntennaHeight: workingMeasuredHeight + root.antennaInfo.deviceHeight(workingReceiver)

        readonly property bool detectedUnknown: root.preprocessor.receiverType === Core.AntennaInfo.Unknown
        readonly property bool detectedOther: detectedUnknown && root.preprocessor.antennaIsSupported
        // An antenna the calibration file does not know under the header's
        // name (or a header without one) on a receiver of another maker:
        // the user may name it as the file does.
        readonly property bool antennaChoice: detectedUnknown && !root.preprocessor.antennaIsSupported
                                              && workingReceiver === Core.AntennaInfo.Unknown
        readonly property var antennaTypes: root.preprocessor.antennaTypes || []
        readonly property string antexName: String(root.preprocessor.antexFile || "").split("/").pop()
        readonly property string workingAntennaType: antennaChoice && antennaBox.currentIndex > 0
                                                     ? antennaTypes[antennaBox.currentIndex - 1] : ""
        readonly property bool withOffsets: (workingReceiver !== Core.AntennaInfo.NemraQ
                                             && workingReceiver !== Core.AntennaInfo.Unknown) || detectedOther
                                            || workingAntennaType !== ""

        // The picture and the hint for the chosen model, first rule first.
        readonly property var demo: {
            switch (workingReceiver) {
            case Core.AntennaInfo.NemraTx:
                return { image: root.txDemoImageComponent,
                         hint: qsTr("Antenna height is %1 m.").arg(heightText(workingAntennaHeight)) }
            case Core.AntennaInfo.NemraTx5:
            case Core.AntennaInfo.NemraTx5Plus:
            case Core.AntennaInfo.NemraTx7:
                return { image: root.tx5Tx7DemoImageComponent, hint: typeHint(Stringify.receiverType(workingReceiver)) }
            }
            if (detectedOther)
                return { image: otherImage, hint: typeHint(root.preprocessor.shortAntennaName) }
            if (workingAntennaType !== "")
                return { image: otherImage, hint: typeHint(workingAntennaType.substring(0, 15).trim()) }
            return { image: unknownImage, hint: "" }
        }

        function typeHint(name) {
            var selected = detectedUnknown && !root.preprocessor.antennaIsSupported
            var start = selected ? qsTr("%1 antenna type selected and ").arg(name)
                                 : qsTr("%1 antenna type detected and ").arg(name)
            return start + (root.converterMode ? qsTr("will be saved to RINEX file") : qsTr("offset will be applied"))
        }

        function indexOfReceiver(type) {
            var index = receiverTypes.indexOf(type)
            return index >= 0 ? index : receiverTypes.indexOf(Core.AntennaInfo.Unknown)
        }

        // Metres as the user would write them (no binary fraction noise).
        function heightText(metres) {
            return String(parseFloat(Number(metres).toFixed(6)))
        }

        function commit() {
            committed.useAntennaHeight = useHeightSwitch.checked
            committed.receiver = workingReceiver
            committed.measuredHeight = workingMeasuredHeight
            committed.antennaHeight = workingAntennaHeight
            committed.antennaType = workingAntennaType
        }

        function resetWorkingValues() {
            useHeightSwitch.checked = committed.useAntennaHeight
            receiverBox.currentIndex = indexOfReceiver(committed.receiver)
            heightField.text = heightText(committed.measuredHeight)
            var chosen = antennaTypes.indexOf(committed.antennaType)
            antennaBox.currentIndex = chosen >= 0 ? chosen + 1 : 0
        }
    }

    Core.QmlModels {
        id: models
    }

    // Positioners rather than layouts: the wrapped title and hint change
    // their heights with the texts, which layouts would polish in a loop.
    contentItem: Item {
        implicitWidth: leftColumn.width + 24 + demoImage.width
        implicitHeight: Math.max(leftColumn.implicitHeight + 16 + saveButton.height, demoImage.height)

        Column {
            id: leftColumn
            width: parent.width - 24 - demoImage.width
            spacing: 16

            Text {
                width: parent.width
                text: root.title
                font: Fonts.header
                color: Colors.black
                wrapMode: Text.Wrap
            }

            Item {
                width: parent.width
                height: useHeightSwitch.height

                Caption {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Use antenna height")
                }

                Switch {
                    id: useHeightSwitch
                    objectName: "useAntennaHeightSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Grid {
                id: fields
                readonly property real fieldWidth: 110
                width: parent.width
                enabled: useHeightSwitch.checked
                columns: 2
                columnSpacing: 12
                rowSpacing: 12
                verticalItemAlignment: Grid.AlignVCenter

                Caption {
                    width: fields.width - fields.fieldWidth - fields.columnSpacing
                    visible: !internal.detectedOther
                    text: qsTr("Receiver")
                }

                ComboBox {
                    id: receiverBox
                    objectName: "receiverComboBox"
                    width: fields.fieldWidth
                    // Room for "Unknown" in the narrow box.
                    spacing: 2
                    visible: !internal.detectedOther
                    enabled: internal.detectedUnknown
                    textRole: "text"
                    model: internal.receiverTypes.map(function(type) {
                        return { text: Stringify.receiverType(type) }
                    })
                }

                Caption {
                    objectName: "heightCaption"
                    width: fields.width - fields.fieldWidth - fields.columnSpacing
                    text: internal.withOffsets ? qsTr("Measured height") : qsTr("Antenna height")
                }

                TextFieldWithExtension {
                    id: heightField
                    objectName: "heightField"
                    width: fields.fieldWidth
                    extension: qsTr("m")
                    validator: UI.DoubleValidator {}
                }
            }

            // The antenna types of the calibration file, as "ANTENNA RADOME".
            Column {
                width: parent.width
                spacing: 8
                visible: internal.antennaChoice
                enabled: useHeightSwitch.checked

                Caption {
                    width: parent.width
                    text: qsTr("Antenna type in %1").arg(internal.antexName)
                    elide: Text.ElideMiddle
                }

                ComboBox {
                    id: antennaBox
                    objectName: "antennaComboBox"
                    width: parent.width
                    textRole: "text"
                    model: [{ text: qsTr("None (no calibration)") }].concat(internal.antennaTypes.map(function(type) {
                        return { text: type.replace(/\s+/g, " ").trim() }
                    }))
                    popup.height: Math.min(popup.implicitHeight, 300)
                }
            }

            Text {
                objectName: "hintText"
                width: parent.width
                text: internal.demo.hint
                visible: text.length > 0
                font: Fonts.caption
                color: Colors.black
                opacity: 0.6
                wrapMode: Text.Wrap
            }
        }

        RoundedButton {
            id: saveButton
            objectName: "saveButton"
            anchors.bottom: parent.bottom
            width: leftColumn.width
            text: qsTr("Save")
            font: Fonts.title
            bgColor: Colors.primaryBlue
            palette.buttonText: Colors.white
            onClicked: root.save()
        }

        Loader {
            id: demoImage
            objectName: "demoImage"
            anchors.right: parent.right
            anchors.top: parent.top
            width: 250
            height: 240
            enabled: useHeightSwitch.checked
            opacity: enabled ? 1 : 0.4
            sourceComponent: internal.demo.image
        }
    }

    Component {
        id: txRoverImage
        Image { source: Images.antennaHeightDemoTxRover; sourceSize: Qt.size(250, 240) }
    }

    Component {
        id: tx5Tx7RoverImage
        Image { source: Images.antennaHeightDemoTx5Tx7Rover; sourceSize: Qt.size(250, 240) }
    }

    Component {
        id: otherImage
        Image { source: Images.antennaHeightDemoOther; sourceSize: Qt.size(250, 240) }
    }

    Component {
        id: unknownImage
        Image { source: Images.antennaHeightDemoUnknown; sourceSize: Qt.size(250, 240) }
    }
}
