import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtGraphicalEffects 1.15

import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// A scroll area with a slim scroll bar beside it, an optional shadow under
// its top edge while scrolled, and scrollToEnd() to follow growing content.
Flickable {
    id: root

    property real scrollBarTopMargin: 14
    property real scrollBarBottomMargin: 14
    property real scrollBarRightMargin: 0
    property real scrollBarWidth: 3
    property bool scrollBarEnabled: true
    property int scrollBarPolicy: QQC2.ScrollBar.AsNeeded
    property color backgroundColor: Colors.lightGray
    property real backgroundRadius: 0
    property bool enableTopOverlay: false
    property real topOverlaySize: 7
    property bool opacityMaskEnabled: true

    readonly property alias verticalScrollBar: scrollBar
    // The view is moving to a new place (a scroll is animated).
    readonly property bool scrolling: scrollAnimation.running

    // Binds the view to the end of its content until the user moves it.
    function scrollToEnd() {
        internal.boundToEnd = true
        internal.goToEnd()
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Behavior on contentY {
        NumberAnimation {
            id: scrollAnimation
            duration: 200
        }
    }

    onContentHeightChanged: {
        if (internal.boundToEnd)
            Qt.callLater(internal.goToEnd)
    }
    onMovementStarted: internal.boundToEnd = false

    QtObject {
        id: internal

        property bool boundToEnd: false

        function goToEnd() {
            if (!boundToEnd)
                return
            if (root.height > root.contentHeight) {
                root.contentY = root.originY
                boundToEnd = false
                return
            }
            root.contentY = root.originY + root.contentHeight - root.height
        }
    }

    // Presses land here, so dragging does not flick the view.
    MouseArea {
        z: -1
        width: Math.max(root.width, root.contentWidth)
        height: Math.max(root.height, root.contentHeight)
        preventStealing: true
    }

    Loader {
        parent: root
        anchors.fill: parent
        active: Qt.platform.os === "windows"
        sourceComponent: WheelController { target: root }
    }

    QQC2.ScrollBar.vertical: QQC2.ScrollBar {
        id: scrollBar

        readonly property bool contentTaller: root.contentHeight > root.height

        parent: root.parent
        x: root.x + root.width - width - root.scrollBarRightMargin
        y: root.y + root.scrollBarTopMargin
        width: root.scrollBarWidth
        height: root.height - root.scrollBarTopMargin - root.scrollBarBottomMargin
        padding: 0
        enabled: root.scrollBarEnabled
        policy: contentTaller ? root.scrollBarPolicy : QQC2.ScrollBar.AlwaysOff
        visible: contentTaller && policy !== QQC2.ScrollBar.AlwaysOff

        contentItem: Rectangle {
            implicitWidth: root.scrollBarWidth
            radius: 50
            color: scrollBar.pressed ? Colors.gray : Colors.mildGray
            opacity: scrollBar.policy === QQC2.ScrollBar.AlwaysOn || scrollBar.active ? 1 : 0

            Behavior on opacity {
                NumberAnimation { duration: 200 }
            }
        }
    }

    // The content is cut to the background's rounded shape.
    layer.enabled: opacityMaskEnabled
    layer.effect: OpacityMask {
        maskSource: Rectangle {
            width: root.width
            height: root.height
            radius: root.backgroundRadius
            color: root.backgroundColor
        }
    }

    // A strip over the top edge with a soft shadow, while scrolled down.
    Item {
        parent: root
        width: root.width
        height: 5 + root.topOverlaySize
        y: -5
        visible: root.enableTopOverlay && root.topOverlaySize >= 0 && !root.atYBeginning

        Rectangle {
            id: topStrip
            anchors.fill: parent
            color: root.backgroundColor
        }

        DropShadow {
            anchors.fill: topStrip
            source: topStrip
            verticalOffset: 1
            radius: 4
            samples: 9
            color: Colors.gray
            opacity: 0.10
        }
    }
}
