import QtQuick 2.15

import qml.Studio.Components 1.0
import qml.Studio.Components.PostProcessing 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Utils 1.0

// "Drone data processing": the drone's log post-processed with its camera
// events (a step that may be skipped with the events at hand), then the
// event positions written into the photographs.
Item {
    id: root

    property QtObject manager: null
    readonly property alias stepper: stepper
    readonly property alias processingStep: processingStep
    readonly property alias geotaggingStep: geotaggingStep

    signal processingStarted()
    signal processingFinished(var results)
    // A finished step that leaves the user a message (a drone log without
    // camera events has nothing to tag).
    signal processingFinishedWithMessage(var results, string message, int status)

    implicitHeight: stepper.implicitHeight

    // The end of the tagging step: photos skipped, or tagged in EXIF only
    // because their XMP could not be read, are named over the plot area.
    function finishTagging(tracker) {
        var note = tracker ? tracker.message : ""
        if (note.length > 0)
            root.processingFinishedWithMessage([], QmlUtils.firstLines(note, 8, qsTr("... and %1 more (listed on the page)")),
                                               ProcessingResultSnackbar.Warning)
        else
            root.processingFinished([])
    }

    Stepper {
        id: stepper
        width: root.width

        Step {
            id: processingStep
            objectName: "processingStep"
            name: qsTr("Processing")
            skipable: true

            component: PostProcessingPanel {
                settingsCategory: "geotagging"
                processingMode: Modes.GeotaggingMode
                manager: root.manager

                onProcessingStarted: root.processingStarted()
                onProcessingFinished: {
                    if (!QmlUtils.isArray(results) || results.length === 0)
                        return
                    // The solution alone: the log held no camera events, so
                    // the step stays open for another log (or Skip).
                    if (results.length === 1 || String(results[1]).length === 0) {
                        var log = postProcessing.rawRoverFilePath.length > 0 ? postProcessing.rawRoverFilePath
                                                                             : postProcessing.params.roverLogFile
                        var message = qsTr("No camera events in the drone log \u201C%1\u201D: there are no photos to tag")
                                      .arg(utils.fileName(log))
                        console.warn(message + " (" + log + ")")
                        root.processingFinishedWithMessage([results[0]], message, ProcessingResultSnackbar.Warning)
                        return
                    }
                    processingStep.complete()
                    if (geotaggingStep.item)
                        geotaggingStep.item.geotagging.timestampsFilePath = results[1]
                    root.processingFinished(results[1])
                }
            }

            onSkipped: {
                if (item && item.isRunning)
                    item.cancelProcessing()
            }
        }

        Step {
            id: geotaggingStep
            objectName: "geotaggingStep"
            name: qsTr("Geotagging")

            component: GeotaggingComponent {
                manager: root.manager
                ppkSkipped: processingStep.state === "skipped"

                onProcessingStarted: root.processingStarted()
                onProcessingFinished: {
                    geotaggingStep.complete()
                    // The tracker tells the job's end before its message:
                    // the message is read once this round of signals is over.
                    Qt.callLater(root.finishTagging, processingTracker)
                }
            }

            onInactivated: {
                if (!item)
                    return
                if (item.isRunning)
                    item.cancelProcessing()
                else
                    item.resetResult()
            }
        }
    }
}
