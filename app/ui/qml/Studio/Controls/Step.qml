import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Style 1.0

// One step of a Stepper: a numbered header with a Skip or Back link and the
// step's content. States: "active" (the current step), "" (inactive),
// "completed" and "skipped".
Item {
    id: root

    property bool isCurrentStep: false
    property bool isLastStep: true
    property bool skipable: false
    property int number: 1
    property string name: qsTr("Step %1").arg(number)
    property Component component: Item {}
    readonly property alias item: loader.item

    signal activated()
    signal inactivated()
    signal skipped()
    signal completed()

    function complete() {
        if (state !== "active")
            return
        state = "completed"
        completed()
    }

    function skip() {
        if (state !== "active" && state !== "")
            return
        state = "skipped"
        skipped()
    }

    function reset() {
        if (state !== "completed" && state !== "skipped")
            return
        activated()
        internal.enterActiveOrInactive()
    }

    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth

    Component.onCompleted: internal.enterActiveOrInactive()

    onIsCurrentStepChanged: {
        if (isCurrentStep && state === "")
            state = "active"
        else if (!isCurrentStep && state === "active")
            internal.enterInactive()
    }

    states: [
        State { name: "active" },
        State { name: "completed" },
        State { name: "skipped" }
    ]

    QtObject {
        id: internal

        readonly property bool done: root.state === "completed" || root.state === "skipped"
        readonly property bool collapsed: root.state === "skipped" || (root.state === "completed" && !root.isLastStep)

        function enterActiveOrInactive() {
            if (root.isCurrentStep)
                root.state = "active"
            else
                enterInactive()
        }

        function enterInactive() {
            root.state = ""
            root.inactivated()
        }
    }

    Column {
        id: column
        width: parent.width

        RowLayout {
            id: header
            width: parent.width
            spacing: 10

            Rectangle {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                radius: 9
                color: root.state === "active" || root.state === "completed" ? Colors.heavyGray : Colors.gray

                Text {
                    anchors.centerIn: parent
                    width: root.state === "completed" ? 0 : implicitWidth
                    clip: true
                    text: root.number
                    font: Fonts.stepIndicator
                    color: Colors.white
                    horizontalAlignment: Text.AlignHCenter

                    Behavior on width {
                        NumberAnimation { duration: 100 }
                    }
                }

                Image {
                    anchors.centerIn: parent
                    visible: root.state === "completed"
                    width: 8
                    height: 7
                    sourceSize: Qt.size(8, 7)
                    source: Images.stepTick
                }
            }

            Text {
                Layout.fillWidth: true
                text: root.name
                font: Fonts.subhead
                color: Colors.black
                elide: Text.ElideRight
            }

            ClickableText {
                objectName: "skipLink"
                visible: !root.isLastStep && root.skipable && !internal.done
                text: qsTr("Skip")
                font: Fonts.title
                color: Colors.primaryBlue
                onClicked: root.skip()
            }

            ClickableText {
                objectName: "backLink"
                visible: !root.isLastStep && internal.done
                text: qsTr("Back")
                font: Fonts.title
                color: Colors.primaryBlue
                onClicked: root.reset()
            }
        }

        Item {
            width: parent.width
            height: internal.collapsed ? 0 : loader.implicitHeight + 15 + (root.isLastStep ? 0 : 15)
            clip: true

            Behavior on height {
                NumberAnimation { duration: 100 }
            }

            Loader {
                id: loader
                y: 15
                width: parent.width
                enabled: root.state !== ""
                sourceComponent: root.component
            }
        }
    }
}
