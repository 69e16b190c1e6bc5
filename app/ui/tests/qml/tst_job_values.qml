import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core

// The parameter objects and value utilities as the panels use them from QML:
// value types written one field at a time, enum values as plain ints,
// parameter objects handed to native invokables, and file-name filters made
// by name through the object creator.
TestCase {
    id: testCase
    name: "JobValues"

    Core.PostProcessingParams { id: params }
    Core.ConversionParams { id: conversion }
    Core.SettingsSerializer { id: serializer }
    Core.MathUtils { id: math }
    Core.AntennaInfo { id: antennas }
    Core.QmlModels { id: models }

    SignalSpy { id: positionSpy; target: params; signalName: "baseRcvPosChanged" }
    SignalSpy { id: snrSpy; target: params; signalName: "snrMaskChanged" }

    function test_valueTypesWrittenFieldByField() {
        compare(params.snrMask.l1, 35)
        compare(params.snrMask.l2, 35)
        params.snrMask.l2 = 40
        compare(snrSpy.count, 1)
        compare(params.snrMask.l1, 35)
        compare(params.snrMask.l2, 40)
        params.snrMask.l2 = 40
        compare(snrSpy.count, 1)

        params.baseRcvPos.axis2 = -114.132860964
        compare(positionSpy.count, 1)
        params.baseRcvPos.axis2 = -114.132860964
        compare(positionSpy.count, 1)
        compare(params.baseRcvPos.axis1, 0)
        compare(params.baseRcvPos.axis2, -114.132860964)

        // A whole value read from one object is written into another.
        var other = Qt.createQmlObject("import Core 1.0 as Core; Core.PostProcessingParams {}", testCase)
        other.baseRcvPos = params.baseRcvPos
        compare(other.baseRcvPos.axis2, -114.132860964)
        other.destroy()
    }

    function test_paramsHandedToNativeInvokables() {
        var tags = serializer.postProcessingParams(params)
        compare(tags["ppk.ProcessingMode"], "Kinematic")
        compare(Object.keys(tags).length, 10)

        params.roverPosMode = 2
        params.staticModeSol = 0
        tags = serializer.postProcessingParams(params)
        compare(tags["ppk.StaticModeSolution"], "SingleSolution")
        compare(Object.keys(tags).length, 11)

        // QML writes plain ints; one outside the enum has no key name.
        params.filterType = 7
        compare(params.filterType, 7)
        compare(serializer.postProcessingParams(params)["ppk.FilterType"], "")
        params.filterType = 0
        params.roverPosMode = 1

        conversion.inputFilePath = "/logs/base_202305141230.rtcm3"
        compare(conversion.fileFormat, Core.ConversionParams.Rtcm3)
        compare(serializer.conversionParams(conversion)["converter.fileFormat"], "Rtcm3")
        // An object of another class arrives as null: no tags.
        compare(Object.keys(serializer.postProcessingParams(conversion)).length, 0)
    }

    function test_positionConversionWithOptionInts() {
        // N1 of the Calgary pillars: CartConvert 51.079428128 -114.132860964 1116.617.
        var ecef = Qt.createQmlObject("import Core 1.0 as Core; Core.PostProcessingParams {}", testCase)
        ecef.baseRcvPos.axis1 = -1641900.653056
        ecef.baseRcvPos.axis2 = -3664874.291950
        ecef.baseRcvPos.axis3 = 4939969.471794
        var llh = math.convertPosition(Core.MathUtils.XyzEcef, Core.MathUtils.LatLonHgt, ecef.baseRcvPos)
        fuzzyCompare(llh.axis1, 51.079428128, 2e-9)
        fuzzyCompare(llh.axis2, -114.132860964, 2e-9)
        fuzzyCompare(llh.axis3, 1116.617, 2e-4)
        ecef.destroy()

        var dms = math.degreesToDms(-0.5)
        compare(dms.degrees, 0)
        compare(dms.minutes, -30)
        compare(math.dmsToDegrees(10, -30, 0), -10.5)
    }

    function test_antennaInfoAndModelsWithInts() {
        compare(antennas.receiverNameByReceiverType(Core.AntennaInfo.NemraTx7), "VEXAL NEMRA TX7")
        compare(antennas.deviceHeight(4), 0.065)
        compare(antennas.receiverTypeByAntennaName("VXL_NEMRA_TX5+  NONE"), Core.AntennaInfo.NemraTx5Plus)
        compare(models.qualityValues(), [1, 2, 4])
        compare(models.receiverTypes()[5], Core.AntennaInfo.Unknown)
    }

    function test_fileNameFilterFromTheObjectCreator() {
        var filter = Core.ObjectCreator.createObject("FileNameFilter", [["RINEX (*.rnx *.obs *.[0-9][0-9]O)"]])
        verify(filter !== null)
        compare(filter.apply(["/data/base.21o", "/data/rover.RNX", "/data/notes.txt", "/data/nav.21n"]),
                ["/data/base.21o", "/data/rover.RNX"])

        ignoreWarning(/Number of arguments of constructor 1 must be equal to the given number of arguments 0/)
        compare(Core.ObjectCreator.createObject("FileNameFilter"), null)
    }

    function test_creatableTypes_data() {
        return ["QmlUtils", "QmlModels", "MathUtils", "ConversionParams", "PostProcessingParams",
                "StopAndGoParams", "BaseCoordinatePreprocessor", "CsvPreprocessor", "RinexPreprocessor",
                "AntennaInfo", "RtcmDateDetector", "GeotaggingParams", "GeotaggerPreprocessor",
                "RinexNameFilterHandler", "DateFormatter", "SettingsSerializer"].map(function(name) {
            return { tag: name, name: name }
        })
    }

    function test_creatableTypes(data) {
        var object = Qt.createQmlObject("import Core 1.0 as Core; Core." + data.name + " {}", testCase)
        verify(object !== null)
        object.destroy()
    }

    function test_fileNameFilterIsReferenceOnly() {
        var failure = ""
        try {
            Qt.createQmlObject("import Core 1.0 as Core; Core.FileNameFilter {}", testCase)
        } catch (error) {
            failure = error.qmlErrors.map(function(e) { return e.message }).join("; ")
        }
        verify(failure.indexOf("Reference only") >= 0, failure)
    }
}
