import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Components 1.0
import qml.Studio.Utils 1.0

// The chosen receiver log of a conversion with the antenna that the RINEX
// header will name. An RTCM log asks for its start date first; closing that
// question without confirming removes the file.
FileSetView {
    id: root

    required property var preprocessor
    property var params: null
    readonly property alias antennaView: antennaView
    readonly property alias datePopup: datePopup

    signal fileCancelled()

    onCancelled: root.fileCancelled()

    AntennaParamsView {
        id: antennaView
        objectName: "converterAntennaView"
        Layout.fillWidth: true
        preprocessor: root.preprocessor
        processingMode: Modes.ConverterMode

        onAntennaHeightChanged: internal.publish()
        onAntennaTypeChanged: internal.publish()
        onReceiverTypeChanged: internal.publish()
        Component.onCompleted: internal.publish()
    }

    RtcmDatePickerPopup {
        id: datePopup
        objectName: "converterDatePopup"
        filePath: root.filePaths.length > 0 ? String(root.filePaths[0]) : ""
        onClosed: {
            if (!accepted)
                root.fileCancelled()
        }
    }

    Connections {
        target: datePopup.okButton

        function onClicked() {
            if (root.params)
                root.params.rtcmStartDate = datePopup.startDate
        }
    }

    QtObject {
        id: internal

        function publish() {
            if (!root.params)
                return
            root.params.antennaParams.height = antennaView.antennaHeight
            root.params.antennaParams.type = antennaView.antennaType
            root.params.receiverType = antennaView.receiverType
        }
    }
}
