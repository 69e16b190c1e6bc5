import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQml.StateMachine 1.15 as DSM

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The common life of every job panel: the panel's inputs, a footer with the
// settings button and the start button, the progress of a running job with
// "Cancel", "Done" for two seconds when it ends, and "Show result files".
// A panel supplies its inputs, `readyToRun`, runProcessing() (which fills
// its parameters, asks the manager and keeps the tracker in
// `processingTracker`) and, optionally, a settings popup.
Item {
    id: root

    default property alias content: contentColumn.data
    readonly property bool isRunning: stateMachine !== null && stateMachine.running
    readonly property int layoutSpacing: 14
    readonly property Core.QmlUtils utils: Core.QmlUtils {}
    readonly property Core.QmlModels models: Core.QmlModels {}
    readonly property Component fileSelectionComponent: fileSelection
    readonly property int fileLabelBottomMargin: 8 - layoutSpacing
    readonly property int fileLabelTopMargin: 18 - layoutSpacing

    property QtObject manager: null
    property bool readyToRun: false
    property string processButtonText: ""
    property url processButtonIcon: Images.playIcon
    property string progressBarText: ""
    property string settingsCategory: ""
    property Component configPopup: null
    // The running or last job (a Core.ProcessingTracker, owned by QML: held
    // here for the job's life).
    property var processingTracker: null
    property var stateMachine: defaultStateMachine

    // The last result: "" at first, undefined while cleared.
    property var result: ""

    // The settings popup of the panel (an empty one without configPopup).
    readonly property alias configPopupItem: setupView.configPopupItem
    // "setup", "running" or "finished".
    readonly property string look: internal.look
    // Why the last job failed, in the user's words (the lines after the
    // first as its service wrote them); "" otherwise.
    readonly property string failureText: internal.failureText
    // The last job was cancelled.
    readonly property bool cancelled: internal.cancelled
    // What the last job's service says of its result besides the files (a
    // base that covered part of the rover's time, photos skipped, points
    // not averaged), line by line; "" otherwise.
    readonly property string resultNote: root.processingTracker
                                         && root.processingTracker.state === Core.ProcessingTracker.Finished
                                         ? root.processingTracker.message : ""
    // What the job computed, above where its results went; "" for none.
    property string resultTitle: ""
    // Tell where the job's service wrote its log, under a failure or a note.
    property bool showLogLocation: false

    signal processingStarted()
    signal processingFinished(var results)

    // The tracker's state changes, as the state machines follow them.
    signal trackerRunning()
    signal trackerFinished()

    function runProcessing() {
    }

    // A job the panel refuses itself before asking the manager: `reason`
    // takes the place of the results.
    function refuse(reason) {
        internal.failureText = root.utils.failureInWords(reason)
    }

    function cancelProcessing() {
        if (root.processingTracker)
            root.processingTracker.abort()
    }

    // Back to the setup look, without a result (or a failure's reason).
    function resetResult() {
        finishedLookTimer.stop()
        internal.finishedLookWanted = false
        internal.failureText = ""
        internal.cancelled = false
        root.result = undefined
    }

    function hasResult() {
        var value = root.result
        if (value === undefined || value === null)
            return false
        if (QmlUtils.isArray(value))
            return value.length > 0 && String(value[0]).length > 0
        return String(value).length > 0
    }

    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth

    // Once the inputs are complete the start button comes into view: the
    // view that scrolls the panel follows it until the user moves the view.
    onReadyToRunChanged: {
        internal.footerWanted = readyToRun && visible && !isRunning
        if (!internal.footerWanted || !internal.view)
            return
        internal.fromY = internal.toY = internal.view.contentY
        Qt.callLater(internal.showFooter)
    }

    QtObject {
        id: internal

        // True from the end of a job until the timer or "Done".
        property bool finishedLookWanted: false
        // The start button is to be kept in view (see onReadyToRunChanged).
        property bool footerWanted: false
        // The nearest view that scrolls the panel.
        readonly property var view: {
            for (var item = root.parent; item; item = item.parent) {
                if (item.contentY !== undefined && item.contentItem !== undefined && item.contentHeight !== undefined)
                    return item
            }
            return null
        }

        // The view's way from and to while this panel moves it.
        property real fromY: 0
        property real toY: 0

        function showFooter() {
            if (!footerWanted || !view || !root.visible)
                return
            var bottom = footer.mapToItem(view.contentItem, 0, footer.height).y + 15
            if (bottom <= view.contentY + view.height)
                return
            fromY = view.contentY
            toY = Math.min(bottom - view.height, Math.max(0, view.contentHeight - view.height))
            view.contentY = toY
        }
        property string failureText: ""
        property bool cancelled: false

        readonly property string look: {
            if (root.isRunning)
                return "running"
            if (finishedLookWanted && root.processingTracker
                    && root.processingTracker.state === Core.ProcessingTracker.Finished)
                return "finished"
            return "setup"
        }

        // "Saved in <folder>: <names>" for a list of result files (empty
        // entries left out), "Saved in <folder>" for a result folder.
        function resultLocation(result, folder) {
            if (folder.length === 0)
                return ""
            var names = []
            if (QmlUtils.isArray(result)) {
                for (var i = 0; i < result.length; ++i) {
                    var path = String(result[i])
                    if (path.length > 0)
                        names.push(root.utils.fileName(path))
                }
            } else if (root.utils.isFile(String(result))) {
                names.push(root.utils.fileName(String(result)))
            }
            return names.length > 0 ? qsTr("Saved in %1: %2").arg(folder).arg(names.join(", "))
                                    : qsTr("Saved in %1").arg(folder)
        }

        function ended(tracker) {
            return tracker.state === Core.ProcessingTracker.Failed
                    || tracker.state === Core.ProcessingTracker.Aborted
                    || tracker.state === Core.ProcessingTracker.Finished
        }

        // A click on the start button.
        function start() {
            if (root.isRunning)
                return
            footerWanted = false
            var popup = setupView.configPopupItem
            if (popup)
                popup.setParamsFromSettings()
            finishedLookTimer.stop()
            finishedLookWanted = false
            // The last job's lines go, also when this one is refused at once.
            failureText = ""
            cancelled = false
            root.result = undefined
            resetWatcher.connect()
            root.runProcessing()
            var tracker = root.processingTracker
            // A refused request leaves no job to follow: the panel stays in
            // its setup look (the refusal is reported by the manager).
            if (!tracker || tracker.state === Core.ProcessingTracker.Undefined)
                return
            if (tracker.state === Core.ProcessingTracker.Failed || tracker.state === Core.ProcessingTracker.Aborted) {
                onTrackerState()
                return
            }
            root.stateMachine.start()
        }

        function onTrackerState() {
            var tracker = root.processingTracker
            if (!tracker)
                return
            switch (tracker.state) {
            case Core.ProcessingTracker.Running:
                root.trackerRunning()
                break
            case Core.ProcessingTracker.Finished:
                finishedLookWanted = true
                finishedLookTimer.restart()
                root.trackerFinished()
                break
            case Core.ProcessingTracker.Failed:
                failureText = tracker.failure.length > 0 ? root.utils.failureInWords(tracker.failure)
                                                         : qsTr("The job failed.")
                root.stateMachine.stop()
                break
            case Core.ProcessingTracker.Aborted:
                cancelled = true
                root.stateMachine.stop()
                break
            }
        }
    }

    // The content above the button may still grow as its files are read.
    Connections {
        target: internal.footerWanted ? internal.view : null
        ignoreUnknownSignals: true

        function onContentHeightChanged() {
            Qt.callLater(internal.showFooter)
        }
        // Moved by anyone else (the user, a scroll to another input): the
        // view is theirs.
        function onContentYChanged() {
            var y = internal.view.contentY
            if (y < Math.min(internal.fromY, internal.toY) - 0.5 || y > Math.max(internal.fromY, internal.toY) + 0.5)
                internal.footerWanted = false
        }
        function onMovementStarted() {
            internal.footerWanted = false
        }
    }

    Connections {
        target: root.processingTracker
        ignoreUnknownSignals: true

        function onStateChanged() {
            internal.onTrackerState()
        }
    }

    DSM.StateMachine {
        id: defaultStateMachine

        initialState: initialJobState
        running: false

        onStarted: root.result = undefined

        DSM.State {
            id: initialJobState
            onExited: root.processingStarted()

            DSM.SignalTransition {
                targetState: runningState
                signal: root.trackerRunning
            }
        }

        DSM.State {
            id: runningState

            DSM.SignalTransition {
                targetState: endedState
                signal: root.trackerFinished
            }
        }

        DSM.FinalState {
            id: endedState
            onEntered: {
                root.result = root.processingTracker ? root.processingTracker.result : undefined
                root.processingFinished(root.result)
            }
        }
    }

    Timer {
        id: finishedLookTimer
        objectName: "finishedLookTimer"
        interval: 2000
        onTriggered: internal.finishedLookWanted = false
    }

    // Any use of an input after a start hides the previous result.
    SignalMultiplexor {
        id: resetWatcher
        itemsToTrack: [contentColumn]
        signalsToTrack: ["clicked", "textChanged", "activated"]
        onTriggered: {
            root.resetResult()
            Qt.callLater(resetWatcher.disconnect)
        }
    }

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        ColumnLayout {
            id: contentColumn
            objectName: "panelContent"
            Layout.fillWidth: true
            spacing: root.layoutSpacing
            enabled: !root.isRunning
        }

        Item {
            id: footer
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.bottomMargin: internal.look === "running" ? 10 : 0
            implicitHeight: internal.look === "running" ? progressView.implicitHeight
                          : internal.look === "finished" ? doneView.implicitHeight : setupView.implicitHeight

            ProcessingSetupView {
                id: setupView
                objectName: "setupView"
                width: parent.width
                visible: internal.look === "setup"
                allSettingsValid: root.readyToRun
                buttonText: root.processButtonText
                buttonIcon: root.processButtonIcon
                configPopupComponent: root.configPopup
                onProcessingStarted: internal.start()
            }

            ProcessingProgressView {
                id: progressView
                objectName: "progressView"
                width: parent.width
                visible: internal.look === "running"
                progressBarText: root.progressBarText
                processingTracker: root.processingTracker
            }

            ProcessingDoneView {
                id: doneView
                objectName: "doneView"
                width: parent.width
                visible: internal.look === "finished"
                onDoneClicked: {
                    finishedLookTimer.stop()
                    internal.finishedLookWanted = false
                }
            }
        }

        ShowResultButton {
            id: showResultButton
            objectName: "showResultButton"
            Layout.topMargin: 14
            Layout.alignment: Qt.AlignHCenter
            visible: root.hasResult()
            result: root.result
        }

        // Why the last job failed, where its results would have been named;
        // or that it was cancelled.
        Text {
            objectName: "failureMessage"
            Layout.topMargin: 14
            Layout.fillWidth: true
            visible: (internal.failureText.length > 0 || internal.cancelled) && !root.isRunning
            text: internal.failureText.length > 0 ? qsTr("Not saved: %1").arg(internal.failureText) : qsTr("Cancelled")
            font: Fonts.caption
            color: internal.failureText.length > 0 ? Colors.red : Colors.heavyGray
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        // What the job computed.
        Text {
            objectName: "resultTitle"
            Layout.topMargin: 6
            Layout.fillWidth: true
            visible: root.hasResult() && root.resultTitle.length > 0
            text: root.resultTitle
            font: Fonts.caption
            color: Colors.black
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        // Where the results went, and their names.
        Text {
            objectName: "resultLocation"
            Layout.topMargin: 6
            Layout.fillWidth: true
            visible: root.hasResult()
            text: internal.resultLocation(root.result, showResultButton.folder)
            font: Fonts.caption
            color: Colors.heavyGray
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
        }

        // What the service says of the result, line by line.
        Text {
            objectName: "resultNote"
            Layout.topMargin: 6
            Layout.fillWidth: true
            visible: root.hasResult() && root.resultNote.length > 0 && !root.isRunning
            text: root.resultNote
            font: Fonts.caption
            color: Colors.redDark
            wrapMode: Text.Wrap
        }

        // Where the job's service wrote its log, for what the lines above
        // leave out.
        Text {
            objectName: "logLocation"
            Layout.topMargin: 6
            Layout.fillWidth: true
            readonly property string path: root.processingTracker ? root.processingTracker.logFilePath : ""
            visible: root.showLogLocation && path.length > 0 && !root.isRunning
                     && (internal.failureText.length > 0 || (root.hasResult() && root.resultNote.length > 0))
            text: qsTr("The job's log: %1").arg(path)
            font: Fonts.caption
            color: Colors.heavyGray
            wrapMode: Text.WrapAnywhere
        }
    }

    Component {
        id: fileSelection

        // Shown by a Loader that carries fileSelectionText,
        // fileSelectionDialog, fileSelectionTypes,
        // fileSelectionTypeDescriptions and setFilesSelected(filePaths), and
        // may carry dropRefusal(filePaths) (why dropped files cannot be
        // used, "" when they can) with refuseDrop(reason).
        FileSelectionArea {
            readonly property var host: parent

            function onDropped(drop) {
                var paths = root.utils.localPaths(drop.urls)
                if (paths.length === 0)
                    return
                var refusal = host && host.dropRefusal ? host.dropRefusal(paths) : ""
                if (refusal.length > 0) {
                    host.refuseDrop(refusal)
                    return
                }
                if (!fileDialog || !fileDialog.allFilesSupported(paths)) {
                    if (unsupportedFormatPopup)
                        unsupportedFormatPopup.open()
                    return
                }
                filesSelected(paths)
            }

            implicitHeight: 52
            headerText: host && host.fileSelectionText !== undefined ? host.fileSelectionText : ""
            fileDialog: host && host.fileSelectionDialog !== undefined ? host.fileSelectionDialog : null
            fileTypesList: host && host.fileSelectionTypes !== undefined ? host.fileSelectionTypes : []
            fileTypeDescriptionPairs: host && host.fileSelectionTypeDescriptions !== undefined
                                      ? host.fileSelectionTypeDescriptions : []
            onFilesSelected: {
                if (host && host.setFilesSelected)
                    host.setFilesSelected(filePaths)
            }
        }
    }
}
