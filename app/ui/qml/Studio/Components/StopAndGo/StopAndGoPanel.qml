import QtQuick 2.15

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Components.PostProcessing 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Utils 1.0

// "Stop & Go with Vexal Trove": the rover log post-processed (a step that
// may be skipped with a solution at hand), then averaged over the points of
// the field app's table into a corrected table.
Item {
    id: root

    property QtObject manager: null
    readonly property alias stepper: stepper
    readonly property alias processingStep: processingStep
    readonly property alias averagingStep: averagingStep

    signal processingStarted()
    signal processingFinished(var results)
    signal processingFinishedWithMessage(var results, string message, int status)

    implicitHeight: stepper.implicitHeight

    // The post-processing job's result lists its files by kind: the solution
    // first, then the events file when the log held camera events. The
    // solution is that first file, however many follow it.
    function solutionOf(results) {
        if (QmlUtils.isArray(results))
            return results.length > 0 ? String(results[0]) : ""
        return results ? String(results) : ""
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
                settingsCategory: "stop-and-go"
                processingMode: Modes.StopAndGoMode
                manager: root.manager

                onProcessingStarted: root.processingStarted()
                onProcessingFinished: {
                    var solution = root.solutionOf(results)
                    if (solution.length === 0)
                        return
                    processingStep.complete()
                    if (averagingStep.item)
                        averagingStep.item.stopAndGo.solutionPath = solution
                    root.processingFinished(solution)
                }
            }

            onSkipped: {
                if (item && item.isRunning)
                    item.cancelProcessing()
            }
        }

        Step {
            id: averagingStep
            objectName: "averagingStep"
            name: qsTr("Generating corrected CSV")

            component: StopAndGoComponent {
                manager: root.manager
                ppkSkipped: processingStep.state === "skipped"

                onProcessingStarted: root.processingStarted()
                onProcessingFinished: {
                    if (!results || String(results).length === 0)
                        return
                    averagingStep.complete()
                    csvCheck.file = ""
                    csvCheck.file = String(results)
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

    // The corrected table, examined anew after every job.
    Core.CsvPreprocessor {
        id: csvCheck

        onCsvInfoUpdated: {
            if (file.length === 0 || !averagingStep.item)
                return
            var filter = averagingStep.item.stopAndGo.params.qualityFilter
            var names = []
            var order = [Core.StopAndGoParams.Single, Core.StopAndGoParams.Float, Core.StopAndGoParams.Fix]
            for (var i = 0; i < order.length; ++i) {
                if ((filter & order[i]) !== 0)
                    names.push(Stringify.qualityValue(order[i]))
            }
            var message = (validPoints === 1 ? qsTr("%1 point out of %2 was averaged in\u00A0%3")
                                             : qsTr("%1 points out of %2 were averaged in\u00A0%3"))
                          .arg(validPoints).arg(totalPoints).arg(names.join(", "))
            // The points left without an average, each with why, as the
            // job's service named them (the page lists them all).
            var tracker = averagingStep.item.processingTracker
            var note = tracker && tracker.state === Core.ProcessingTracker.Finished ? tracker.message : ""
            if (note.length > 0)
                message += "\n" + QmlUtils.firstLines(note, 8, qsTr("... and %1 more (listed on the page)"))
            root.processingFinishedWithMessage(file, message, validPoints === totalPoints
                                               ? ProcessingResultSnackbar.Success : ProcessingResultSnackbar.Warning)
        }
    }
}
