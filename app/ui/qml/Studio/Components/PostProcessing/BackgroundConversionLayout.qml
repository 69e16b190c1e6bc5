import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// A raw receiver log (U-blox, RTCM 2, RTCM 3) given where RINEX is needed is
// converted in the background into the folder "rinex_<base name>" beside
// it. An RTCM log waits for its start date (setRtcmStartDate). finished()
// carries the written files, an empty list when the conversion failed or was
// given up. Without a conversion service (`unavailableReason`) a raw log is
// refused at once, with why (refused()), and nothing is converted.
ColumnLayout {
    id: root

    property string text: ""
    property string filePath: ""
    property QtObject manager: null
    // Why no conversion can run (no conversion service installed); "" when
    // one can.
    readonly property string unavailableReason: manager ? manager.unavailableReason(0) : ""
    readonly property bool running: internal.tracker !== null && !internal.ended(internal.tracker)
    readonly property alias params: params

    signal started()
    signal finished(var result)
    // A raw log that cannot be converted: `reason` for the user.
    signal refused(string reason)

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
            if (root.isGivenFileRaw() && root.unavailableReason.length > 0) {
                // After the current work, which may be this layout's creation.
                Qt.callLater(root.refused, qsTr("The file \u201C%1\u201D is %2: it must be converted to RINEX "
                                               + "first, and %3.")
                             .arg(utils.fileName(root.filePath)).arg(logKind()).arg(root.unavailableReason))
                return
            }
            if (root.isGivenFileRaw() && !isRtcm())
                convert()
        }

        function logKind() {
            if (params.fileFormat === Core.ConversionParams.Ubx)
                return qsTr("a U-blox log")
            return params.fileFormat === Core.ConversionParams.Rtcm2 ? qsTr("an RTCM 2 log") : qsTr("an RTCM 3 log")
        }

        function convert() {
            if (!root.isGivenFileRaw() || root.running || root.unavailableReason.length > 0)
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
