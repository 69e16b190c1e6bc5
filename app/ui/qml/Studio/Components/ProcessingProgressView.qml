import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The footer of a running job: a progress bar with the job's progress text
// and a "Cancel" link under it.
Column {
    id: root

    property string progressBarText: ""
    property int progressBarHeight: 40
    property var processingTracker: null

    readonly property real progressValue: processingTracker ? processingTracker.progressValue : 0
    // Until the job's first progress above 0 (and whenever the job says so,
    // or sends no number) the bar only shows that something happens; a
    // second pass that starts again from 0 keeps the bar.
    property bool progressSeen: false
    readonly property bool indeterminate: !processingTracker || isNaN(progressValue)
                                          || (progressValue <= 0 && !progressSeen) || processingTracker.indeterminate

    onProcessingTrackerChanged: progressSeen = false
    onProgressValueChanged: {
        if (progressValue > 0)
            progressSeen = true
    }
    readonly property string text: {
        var message = processingTracker ? processingTracker.message : ""
        if (progressBarText.length === 0 && message.length === 0)
            return qsTr("Preparing...")
        return progressBarText.length > 0 ? progressBarText : message
    }

    spacing: 10

    Rectangle {
        id: bar
        objectName: "progressBar"
        width: root.width
        height: root.progressBarHeight
        radius: 4
        clip: true
        color: root.indeterminate ? Colors.blueMedium : Colors.mildGray

        Rectangle {
            visible: !root.indeterminate
            width: parent.width * Math.min(1, Math.max(0, root.progressValue))
            height: parent.height
            radius: parent.radius
            color: Colors.lightGreen
        }

        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 20)
            spacing: 8

            SpinningIndicator {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.indeterminate
                running: visible
                padding: 0
            }

            Text {
                id: label
                objectName: "progressText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.parent.width - 20 - (root.indeterminate ? 24 : 0))
                text: root.text
                elide: Text.ElideRight
                font: root.indeterminate ? Fonts.title : Fonts.regularMono
                color: root.indeterminate ? Colors.white : Colors.heavyGray
            }
        }
    }

    ClickableText {
        objectName: "cancelLink"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Cancel")
        font: Fonts.title
        color: Colors.red
        onClicked: {
            if (root.processingTracker)
                root.processingTracker.abort()
        }
    }
}
