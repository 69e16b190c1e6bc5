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

    implicitHeight: stepper.implicitHeight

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
                    if (!QmlUtils.isArray(results) || results.length <= 1)
                        return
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
                    root.processingFinished([])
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
