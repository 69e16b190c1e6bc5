import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// A raw receiver log (U-blox, RTCM 2, RTCM 3) given where RINEX is needed is
// converted in the background into the folder "rinex_<base name>" beside
// it. An RTCM log waits for its start date (setRtcmStartDate). finished()
// carries the written files, an empty list when the conversion failed or was
// given up.
ColumnLayout {
    id: root

    property string text: ""
    property string filePath: ""
    property QtObject manager: null
    readonly property bool running: internal.tracker !== null && !internal.ended(internal.tracker)
    readonly property alias params: params

    signal started()
    signal finished(var result)

    function isGivenFileRaw() {
        if (filePath.length === 0)
            return false
        var format = params.fileFormat
        return format === Core.ConversionParams.Ubx || format === Core.ConversionParams.Rtcm2
                || format === Core.ConversionParams.Rtcm3
    }

    function setRtcmStartDate(date) {
        params.rtcmStartDate = date
        if (date && !isNaN(date.getTime()))
            internal.convert()
    }

    visible: isGivenFileRaw()
    spacing: 14

    onFilePathChanged: internal.take()
    Component.onCompleted: internal.take()
    Component.onDestruction: internal.giveUp()

    Core.ConversionParams {
        id: params
    }

    Core.QmlUtils {
        id: utils
    }

    QtObject {
        id: internal

        property var tracker: null
        // The file taken last: the path bound at creation arrives twice
        // (its change and the completion) and starts one conversion.
        property string takenPath: ""

        function ended(job) {
            return job.state === Core.ProcessingTracker.Failed || job.state === Core.ProcessingTracker.Aborted
                    || job.state === Core.ProcessingTracker.Finished
        }

        function isRtcm() {
            return params.fileFormat === Core.ConversionParams.Rtcm2 || params.fileFormat === Core.ConversionParams.Rtcm3
        }

        function take() {
            if (root.filePath.length === 0 || root.filePath === takenPath)
                return
            takenPath = root.filePath
            giveUp()
            params.inputFilePath = root.filePath
            if (root.isGivenFileRaw() && !isRtcm())
                convert()
        }

        function convert() {
            if (!root.isGivenFileRaw() || root.running)
                return
            params.outputDirPath = utils.joinPaths([utils.absolutePath(root.filePath), "rinex_" + utils.baseName(root.filePath)])
            var job = root.manager ? root.manager.convertRinex(params) : null
            tracker = job
            root.started()
            // A refused request ends here: nothing will come. Reported after
            // the current work, which may be the creation of this layout.
            if (!job)
                Qt.callLater(root.finished, [])
        }

        // A running conversion is aborted and reported as giving nothing.
        function giveUp() {
            var job = tracker
            if (!job || ended(job))
                return
            tracker = null
            job.abort()
            root.finished([])
        }
    }

    Connections {
        target: internal.tracker
        ignoreUnknownSignals: true

        function onStateChanged() {
            var job = internal.tracker
            if (job.state === Core.ProcessingTracker.Finished)
                root.finished(job.result ? job.result : [])
            else if (job.state === Core.ProcessingTracker.Failed || job.state === Core.ProcessingTracker.Aborted)
                root.finished([])
        }
    }

    Rectangle {
        Layout.fillWidth: true
        height: 1
        color: Colors.lightGray
    }

    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8

        SpinningIndicator {
            anchors.verticalCenter: parent.verticalCenter
            running: root.visible
            padding: 0
            opacity: 0.6
        }

        Text {
            objectName: "conversionText"
            anchors.verticalCenter: parent.verticalCenter
            text: internal.isRtcm() && !root.running ? qsTr("Waiting for conversion") : root.text
            font: Fonts.regular
            color: Colors.mediumGray
        }
    }
}
