import QtQuick 2.15

// Raises triggered() when any object of the tracked item trees fires one of
// the tracked signals (for each object, the first of them it has).
// Disconnected until connect().
Item {
    id: root

    property list<Item> itemsToTrack
    property var signalsToTrack: []

    signal triggered()

    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height

    function connect() {
        if (internal.connector === null)
            internal.connector = connectorComponent.createObject(root)
    }

    function disconnect() {
        if (internal.connector === null)
            return
        internal.connector.detach()
        internal.connector.destroy()
        internal.connector = null
    }

    QtObject {
        id: internal
        property QtObject connector: null
    }

    Component {
        id: connectorComponent

        QtObject {
            id: connector

            // Kept for the disconnection: the same items and signals that
            // were connected.
            property var items: []
            property var signalNames: []

            function fire() {
                root.triggered()
            }

            function detach() {
                for (var i = 0; i < items.length; ++i)
                    QmlUtils.disconnectAllSignalsFromObjTree(items[i], signalNames, fire)
                items = []
            }

            Component.onCompleted: {
                var tracked = []
                for (var i = 0; i < root.itemsToTrack.length; ++i)
                    tracked.push(root.itemsToTrack[i])
                items = tracked
                signalNames = root.signalsToTrack.slice()
                for (var j = 0; j < items.length; ++j)
                    QmlUtils.connectAnySignalToObjTree(items[j], signalNames, fire)
            }
        }
    }
}
