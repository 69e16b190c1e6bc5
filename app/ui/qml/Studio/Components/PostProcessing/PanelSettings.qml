import QtQuick 2.15
import Qt.labs.settings 1.1

import Core 1.0 as Core
import qml.Studio.Utils 1.0

// The base position and the MRK choice of a post-processing panel, kept in
// the panel's settings category: read once at creation into the parameters
// (and the MRK box), stored on every change.
QtObject {
    id: root

    required property var params
    required property string category
    // The "Upload MRK from VAV drone" check box, when the panel has one.
    property var mrkCheckBox: null

    readonly property Settings store: Settings {
        category: root.category
    }

    property bool loaded: false

    function storePosition() {
        store.setValue("basePositioningOption", params.basePosOpt)
        store.setValue("baseAxis1", params.baseRcvPos.axis1)
        store.setValue("baseAxis2", params.baseRcvPos.axis2)
        store.setValue("baseAxis3", params.baseRcvPos.axis3)
    }

    Component.onCompleted: {
        var option = SettingsUtils.getIntFromSettings(store, "basePositioningOption",
                                                      Core.PostProcessingParams.RinexHeader)
        if (option < Core.PostProcessingParams.LatLonHgt || option > Core.PostProcessingParams.RinexHeader)
            option = Core.PostProcessingParams.RinexHeader
        params.baseRcvPos.axis1 = SettingsUtils.getFloatFromSettings(store, "baseAxis1", 0)
        params.baseRcvPos.axis2 = SettingsUtils.getFloatFromSettings(store, "baseAxis2", 0)
        params.baseRcvPos.axis3 = SettingsUtils.getFloatFromSettings(store, "baseAxis3", 0)
        params.basePosOpt = option
        if (mrkCheckBox)
            mrkCheckBox.checked = SettingsUtils.getBoolFromSettings(store, "useMrkFile", false)
        loaded = true
    }

    readonly property Connections paramsWatcher: Connections {
        target: root.params

        function onBasePosOptChanged() {
            if (root.loaded)
                root.storePosition()
        }

        function onBaseRcvPosChanged() {
            if (root.loaded)
                root.storePosition()
        }
    }

    readonly property Connections mrkWatcher: Connections {
        target: root.mrkCheckBox
        ignoreUnknownSignals: true

        function onCheckedChanged() {
            if (root.loaded)
                root.store.setValue("useMrkFile", root.mrkCheckBox.checked)
        }
    }
}
