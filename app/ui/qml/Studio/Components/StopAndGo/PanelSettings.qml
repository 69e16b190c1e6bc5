import QtQuick 2.15
import Qt.labs.settings 1.1

import Core 1.0 as Core
import qml.Studio.Utils 1.0

// The solution qualities the stop-and-go averaging takes, kept as
// "qualityFilter" in the category "stop-and-go": read once at creation into
// the parameters (FIX by default), stored on every change.
QtObject {
    id: root

    required property var params
    property bool loaded: false

    readonly property Settings store: Settings {
        category: "stop-and-go"
    }

    Component.onCompleted: {
        params.qualityFilter = SettingsUtils.getIntFromSettings(store, "qualityFilter", Core.StopAndGoParams.Fix)
        loaded = true
    }

    readonly property Connections paramsWatcher: Connections {
        target: root.params

        function onQualityFilterChanged() {
            if (root.loaded)
                root.store.setValue("qualityFilter", root.params.qualityFilter)
        }
    }
}
