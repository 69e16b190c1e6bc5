import QtQuick 2.15 as QQ
import QtQuick 2.15
import QtQuick.Shapes 1.15

import UI 1.0 as UI
import qml.Studio.Style 1.0

// A drop target with a dashed frame. It takes drops only while the window,
// dialog or popup that holds it is the top modal layer.
QQ.DropArea {
    id: root

    property alias radius: overlay.radius
    property bool visualEnabled: true
    property color activeBorderColor: Colors.primaryBlue
    property color inactiveBorderColor: Colors.gray
    property color overlayColor: Colors.blueWeak
    property real overlayOpacity: 0.6
    property bool showBorderWhenInactive: true

    enabled: internal.modalAncestor !== null && UI.ModalWindowsTracker.topWindow === internal.modalAncestor

    Component.onCompleted: internal.modalAncestor = internal.findModalAncestor()

    QQ.Connections {
        target: UI.ModalWindowsTracker
        function onTopWindowChanged() {
            internal.modalAncestor = internal.findModalAncestor()
        }
    }

    QtObject {
        id: internal

        property Item modalAncestor: null

        // The closest ancestor whose text names a window, a dialog or a
        // popup, or that is itself the top modal layer (a popup whose content
        // item was replaced by an item of another kind).
        function findModalAncestor() {
            var top = UI.ModalWindowsTracker.topWindow
            for (var item = root.parent; item; item = item.parent) {
                if (item === top || /Dialog|Popup|Window/.test(String(item)))
                    return item
            }
            return null
        }
    }

    Rectangle {
        id: overlay
        anchors.fill: parent
        color: root.overlayColor
        opacity: root.overlayOpacity
        visible: root.visualEnabled && root.containsDrag
    }

    Shape {
        id: frame

        readonly property real inset: 1
        readonly property real r: Math.max(0, Math.min(overlay.radius, (width - 2 * inset) / 2, (height - 2 * inset) / 2))

        anchors.fill: parent
        visible: root.visualEnabled && (root.containsDrag || root.showBorderWhenInactive)

        ShapePath {
            strokeColor: root.containsDrag ? root.activeBorderColor : root.inactiveBorderColor
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [8, 6]
            capStyle: ShapePath.RoundCap
            fillColor: "transparent"

            startX: frame.inset + frame.r
            startY: frame.inset
            PathLine { x: frame.width - frame.inset - frame.r; y: frame.inset }
            PathArc {
                x: frame.width - frame.inset; y: frame.inset + frame.r
                radiusX: frame.r; radiusY: frame.r
            }
            PathLine { x: frame.width - frame.inset; y: frame.height - frame.inset - frame.r }
            PathArc {
                x: frame.width - frame.inset - frame.r; y: frame.height - frame.inset
                radiusX: frame.r; radiusY: frame.r
            }
            PathLine { x: frame.inset + frame.r; y: frame.height - frame.inset }
            PathArc {
                x: frame.inset; y: frame.height - frame.inset - frame.r
                radiusX: frame.r; radiusY: frame.r
            }
            PathLine { x: frame.inset; y: frame.inset + frame.r }
            PathArc {
                x: frame.inset + frame.r; y: frame.inset
                radiusX: frame.r; radiusY: frame.r
            }
        }
    }
}
