pragma Singleton
import QtQml 2.15

import Core 1.0 as Core

// The display texts of the enumeration values the user sees. An unknown
// value gives "" and a warning naming it.
QtObject {
    function unknown(what, value) {
        console.warn(what, value)
        return ""
    }

    function filterType(value) {
        switch (value) {
        case Core.PostProcessingParams.Forward: return qsTr("Forward")
        case Core.PostProcessingParams.Backward: return qsTr("Backward")
        case Core.PostProcessingParams.Combined: return qsTr("Combined")
        }
        return unknown("No such filter type", value)
    }

    function gpsAr(value) {
        switch (value) {
        case Core.PostProcessingParams.Continuous: return qsTr("Continuous")
        case Core.PostProcessingParams.FixAndHold: return qsTr("Fix and Hold")
        }
        return unknown("No such GPS ambiguity resolution", value)
    }

    function gloAr(value) {
        switch (value) {
        case Core.PostProcessingParams.GloArOn: return qsTr("On")
        case Core.PostProcessingParams.GloArOff: return qsTr("Off")
        case Core.PostProcessingParams.GloFixAndHold: return qsTr("Fix and Hold")
        }
        return unknown("No such GLONASS ambiguity resolution", value)
    }

    function bdsAr(value) {
        switch (value) {
        case Core.PostProcessingParams.BdsArOn: return qsTr("On")
        case Core.PostProcessingParams.BdsArOff: return qsTr("Off")
        }
        return unknown("No such BDS ambiguity resolution", value)
    }

    function solutionFormat(value) {
        switch (value) {
        case Core.PostProcessingParams.Llh: return qsTr("Lat/Lon/Height")
        case Core.PostProcessingParams.Xyz: return qsTr("X/Y/Z-ECEF")
        case Core.PostProcessingParams.Enu: return qsTr("E/N/U-Baseline")
        case Core.PostProcessingParams.Nmea: return qsTr("NMEA0183")
        }
        return unknown("No such solution format", value)
    }

    function timeFormat(value) {
        switch (value) {
        case Core.PostProcessingParams.GpstWeeksSecs: return qsTr("ww ssss GPST")
        case Core.PostProcessingParams.Gpst: return qsTr("hh:mm:ss GPST")
        case Core.PostProcessingParams.Utc: return qsTr("hh:mm:ss UTC")
        case Core.PostProcessingParams.Jst: return qsTr("hh:mm:ss JST")
        }
        return unknown("No such time format", value)
    }

    function latLonFormat(value) {
        switch (value) {
        case Core.PostProcessingParams.Degrees: return qsTr("ddd.ddddddd")
        case Core.PostProcessingParams.Dms: return qsTr("ddd mm ss.sss")
        }
        return unknown("No such latitude/longitude format", value)
    }

    function staticModeSolution(value) {
        switch (value) {
        case Core.PostProcessingParams.AllSolutions: return qsTr("All solutions")
        case Core.PostProcessingParams.SingleSolution: return qsTr("One best")
        }
        return unknown("No such solution for static mode", value)
    }

    function debugTraceLevel(value) {
        switch (value) {
        case Core.PostProcessingParams.TraceOff: return qsTr("Off")
        case Core.PostProcessingParams.Lvl1: return qsTr("Level 1")
        case Core.PostProcessingParams.Lvl2: return qsTr("Level 2")
        case Core.PostProcessingParams.Lvl3: return qsTr("Level 3")
        case Core.PostProcessingParams.Lvl4: return qsTr("Level 4")
        case Core.PostProcessingParams.Lvl5: return qsTr("Level 5")
        }
        return unknown("No such debug trace level", value)
    }

    function qualityValue(value) {
        switch (value) {
        case Core.StopAndGoParams.Fix: return qsTr("FIX")
        case Core.StopAndGoParams.Float: return qsTr("FLOAT")
        case Core.StopAndGoParams.Single: return qsTr("SINGLE")
        }
        return unknown("No such quality value", value)
    }

    function positioningMode(value) {
        switch (value) {
        case Core.PostProcessingParams.Single: return "Single"
        case Core.PostProcessingParams.Kinematic: return "Kinematic"
        case Core.PostProcessingParams.Static: return "Static"
        }
        return unknown("No such positioning mode", value)
    }

    function positioningOption(value) {
        switch (value) {
        case Core.PostProcessingParams.LatLonHgt: return "Lat/Lon/Height, dd"
        case Core.PostProcessingParams.LatLonHgtDms: return "Lat/Lon/Height, dms"
        case Core.PostProcessingParams.XyzEcef: return "X/Y/Z ECEF, m"
        case Core.PostProcessingParams.RinexHeader: return "RINEX Header Position"
        }
        return unknown("No such positioning option", value)
    }

    function receiverType(value) {
        switch (value) {
        case Core.AntennaInfo.Unknown: return qsTr("Unknown")
        case Core.AntennaInfo.NemraQ: return qsTr("Q+/Q2")
        case Core.AntennaInfo.NemraTx: return qsTr("TX/TX+")
        case Core.AntennaInfo.NemraTx5: return qsTr("TX5")
        case Core.AntennaInfo.NemraTx5Plus: return qsTr("TX5+")
        case Core.AntennaInfo.NemraTx7: return qsTr("TX7")
        }
        return unknown("No such receiver type", value)
    }
}
