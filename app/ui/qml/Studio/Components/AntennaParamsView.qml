import QtQuick 2.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// What antenna height and type a job will use, with an "Edit" link to the
// antenna popup. The owning panel binds antennaHeight and antennaType (and
// receiverType) to its job parameters. An antenna the calibration file has
// no calibration for gets a warning naming the type and the file.
Rectangle {
    id: root

    required property var preprocessor
    readonly property real antennaHeight: internal.shown.height
    readonly property string antennaType: internal.shown.type
    readonly property string receiverType: receiverInfo.receiverNameByReceiverType(popup.receiver)
    property int processingMode: Modes.KinematicMode
    property int processingModifier: Modifiers.None
    property string popupTitle: qsTr("Antenna height")
    property alias txDemoImageComponent: popup.txDemoImageComponent
    property alias tx5Tx7DemoImageComponent: popup.tx5Tx7DemoImageComponent
    readonly property alias popup: popup
    readonly property alias infoText: info.text
    readonly property alias calibrationWarning: warning.text

    implicitHeight: Math.max(info.visible ? info.implicitHeight : 0, editLink.implicitHeight) + 20
                    + internal.warningHeight
    color: Colors.white
    radius: 4
    border.width: 1
    border.color: Colors.mildGray

    QtObject {
        id: internal

        readonly property bool converter: root.processingMode === Modes.ConverterMode
        property real warningHeight: 0

        // The antenna code of a type: its first 15 characters, trimmed.
        function antennaCode(type) {
            return String(type).substring(0, 15).trim()
        }

        function calibrated(type) {
            var types = root.preprocessor.antennaTypes || []
            for (var i = 0; i < types.length; ++i) {
                if (antennaCode(types[i]) === antennaCode(type))
                    return true
            }
            return false
        }

        // The antenna a processing job uses without a calibration: the type
        // handed to the job, else the header's own; empty when there is
        // none or it is calibrated, and where no antenna applies.
        readonly property string uncalibratedType: {
            if (converter || !shown.edit || !popup.useAntennaHeight)
                return ""
            var type = shown.type !== "" ? shown.type : String(root.preprocessor.antennaParams.type || "")
            if (antennaCode(type) === "" || calibrated(type))
                return ""
            return type.replace(/\s+/g, " ").trim()
        }

        function metres(value) {
            return String(parseFloat(Number(value).toFixed(6)))
        }

        function measuredTemplate(name) {
            return qsTr("Measured height is %1 m.\n").arg(metres(popup.measuredHeight))
                    + (converter ? qsTr("%2 antenna type will be saved").arg(name)
                                 : qsTr("%2 offset will be applied").arg(name))
        }

        // The text, the link and the values handed to the job, first rule
        // first.
        readonly property var shown: {
            var type = receiverInfo.antennaNameByReceiverType(popup.receiver)
            if (root.processingMode === Modes.StopAndGoMode)
                return { text: qsTr("Antenna height will be taken from CSV file"), edit: false, height: 0, type: "" }
            if (root.processingMode === Modes.GeotaggingMode
                    && root.processingModifier === Modifiers.PostProcessingWithMrkFile)
                return { text: qsTr("Antenna offset will be applied from the MRK file"), edit: false, height: 0, type: "" }
            if (!popup.useAntennaHeight)
                return { text: qsTr("No antenna height"), edit: true, height: 0, type: "" }
            switch (popup.receiver) {
            case Core.AntennaInfo.NemraTx5:
            case Core.AntennaInfo.NemraTx5Plus:
            case Core.AntennaInfo.NemraTx7:
                return { text: measuredTemplate(Stringify.receiverType(popup.receiver)), edit: true,
                         height: popup.antennaHeight, type: type }
            case Core.AntennaInfo.Unknown:
                if (root.preprocessor.antennaIsSupported)
                    return { text: measuredTemplate(root.preprocessor.shortAntennaName), edit: true,
                             height: popup.antennaHeight, type: root.preprocessor.antennaParams.type }
                if (popup.antennaType !== "")
                    return { text: measuredTemplate(antennaCode(popup.antennaType)), edit: true,
                             height: popup.antennaHeight, type: popup.antennaType }
            }
            return { text: qsTr("Antenna height is %1 m.").arg(metres(popup.antennaHeight)), edit: true,
                     height: popup.antennaHeight, type: type }
        }
    }

    Text {
        id: info
        anchors.left: parent.left
        anchors.right: editLink.visible ? editLink.left : parent.right
        anchors.top: parent.top
        anchors.margins: 10
        text: internal.shown.text
        visible: text.length > 0
        font: Fonts.caption
        color: Colors.black
        wrapMode: Text.Wrap
    }

    Text {
        id: warning
        objectName: "calibrationWarning"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: info.visible ? info.bottom : editLink.bottom
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 8
        visible: text.length > 0
        text: {
            if (internal.uncalibratedType === "")
                return ""
            var file = String(root.preprocessor.antexFile || "").split("/").pop()
            return qsTr("No calibration for %1 in %2").arg(internal.uncalibratedType)
                       .arg(file.length > 0 ? file : qsTr("the antenna calibration file"))
        }
        font: Fonts.caption
        color: Colors.redDark
        wrapMode: Text.Wrap

        // The wrapped height follows the box's width, which the owning
        // layouts set: the box takes it once they are done.
        function settle() {
            internal.warningHeight = visible ? implicitHeight + 8 : 0
        }
        onImplicitHeightChanged: Qt.callLater(settle)
        onVisibleChanged: Qt.callLater(settle)
    }

    ClickableText {
        id: editLink
        objectName: "editLink"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        visible: internal.shown.edit
        text: qsTr("Edit")
        font: Fonts.caption
        color: Colors.primaryBlue
        onClicked: popup.open()
    }

    AntennaParamsPopup {
        id: popup
        preprocessor: root.preprocessor
        antennaInfo: receiverInfo
        title: root.popupTitle
        converterMode: internal.converter
    }

    Core.AntennaInfo {
        id: receiverInfo
    }
}
