import QtQuick 2.15
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Utils 1.0

// The satellite systems a job uses: one check box per system, kept as the
// bit mask "navSystems" in the settings of the popup that holds the view.
GridLayout {
    id: root

    property var settings: null
    readonly property int defaultNavSys: Core.ConversionParams.GPS | Core.ConversionParams.SBS
                                         | Core.ConversionParams.GLO | Core.ConversionParams.GAL
                                         | Core.ConversionParams.QZS | Core.ConversionParams.CMP

    function resetToDefault() {
        internal.mask = defaultNavSys
    }

    function saveToSettings() {
        settings.setValue("navSystems", internal.mask)
    }

    columns: 4
    columnSpacing: 30

    Component.onCompleted: internal.mask = SettingsUtils.getIntFromSettings(settings, "navSystems", defaultNavSys)

    QtObject {
        id: internal

        property int mask: 0

        function label(system) {
            switch (system) {
            case Core.ConversionParams.GPS: return qsTr("GPS")
            case Core.ConversionParams.SBS: return qsTr("SBAS")
            case Core.ConversionParams.GLO: return qsTr("GLONASS")
            case Core.ConversionParams.GAL: return qsTr("Galileo")
            case Core.ConversionParams.QZS: return qsTr("QZSS")
            case Core.ConversionParams.CMP: return qsTr("BeiDou")
            case Core.ConversionParams.IRN: return qsTr("IRNSS")
            }
            console.warn("No such navigation system", system)
            return ""
        }
    }

    Repeater {
        model: models.navigationSystems()

        CheckBox {
            readonly property int system: modelData
            objectName: "navSystem" + system
            text: internal.label(system)
            checked: (internal.mask & system) === system
            onToggled: {
                internal.mask = checked ? (internal.mask | system) : (internal.mask & ~system)
                checked = Qt.binding(function() { return (internal.mask & system) === system })
            }
        }
    }

    Core.QmlModels {
        id: models
    }
}
