import QtQuick 2.15

// Turns mouse-wheel and touchpad rotation into flicks of `target`, for smooth
// scrolling where the platform scrolls in coarse steps. Small steps are
// collected until they amount to 200; after a flick, further steps are
// collected for 50 ms before the next one.
Item {
    id: root

    property Item target: null

    anchors.fill: parent

    WheelHandler {
        id: handler

        enabled: root.enabled
        rotationScale: 50
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad

        onWheel: {
            if (pause.running || Math.abs(handler.rotation) < 200)
                return
            pause.start()
            if (root.target)
                root.target.flick(0, handler.rotation)
            handler.rotation = 0
        }
    }

    Timer {
        id: pause
        objectName: "wheelPause"
        interval: 50
    }
}
