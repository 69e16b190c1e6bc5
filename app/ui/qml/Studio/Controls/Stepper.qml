import QtQuick 2.15

import qml.Studio.Style 1.0

// A column of steps, one after another: the current step is the first that
// is neither completed nor skipped. Going back to a step resets the
// completed steps after it.
Item {
    id: root

    default property list<Step> model
    property int currentIndex: 0

    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth

    Component.onCompleted: {
        internal.completed = true
        internal.takeNewSteps()
    }
    onModelChanged: {
        if (internal.completed)
            internal.takeNewSteps()
    }

    QtObject {
        id: internal

        property bool completed: false
        property int taken: 0

        function takeNewSteps() {
            for (; taken < root.model.length; ++taken) {
                var step = root.model[taken]
                if (taken > 0) {
                    if (separator.createObject(column) === null)
                        console.error("Couldn't create the separator before step", taken + 1)
                    root.model[taken - 1].isLastStep = false
                }
                step.parent = column
                step.width = Qt.binding(function() { return column.width })
                step.number = taken + 1
                step.isCurrentStep = Qt.binding(function(s) {
                    return function() { return root.currentIndex === s.number - 1 }
                }(step))
                step.stateChanged.connect(scheduleUpdate)
            }
            updateCurrentStep()
        }

        // After the step's own state change has been applied.
        function scheduleUpdate() {
            Qt.callLater(updateCurrentStep)
        }

        function updateCurrentStep() {
            var steps = root.model
            var first = -1
            for (var i = 0; i < steps.length; ++i) {
                if (steps[i].state !== "completed" && steps[i].state !== "skipped") {
                    first = i
                    break
                }
            }
            if (first < 0)
                return
            root.currentIndex = first
            for (var j = first + 1; j < steps.length; ++j) {
                if (steps[j].state === "completed")
                    steps[j].reset()
            }
        }
    }

    Component {
        id: separator

        Item {
            width: column.width
            height: 16

            Rectangle {
                width: parent.width
                height: 1
                color: Colors.gray
                opacity: 0.2
            }
        }
    }

    Column {
        id: column
        width: root.width
    }
}
