import QtQuick 2.15
import QtTest 1.15

import Plotting 1.0 as Plotting

// The module "Plotting" as the plot browser and plot views use it.
TestCase {
    id: testCase
    name: "Plotting"

    Plotting.PlotUtils { id: utils }
    Plotting.ProcessingResultsModel { id: results }
    Plotting.ResultsFilterBuilder { id: builder }

    ListView {
        id: tabs
        model: results
        delegate: Item { property string path: display }
    }

    function test_plotTypesByName() {
        compare(utils.plotTypeAsEnum("Ground track"), Plotting.PlotParams.PlotType.GroundTrack)
        compare(utils.plotTypeAsEnum("SNR/Multipath/Elevation"), Plotting.PlotParams.PlotType.SnrMpEl)
        compare(utils.plotTypeAsEnum("nothing"), Plotting.PlotParams.PlotType.Unknown)
        compare(Plotting.PlotParams.PlotType.MPSkyplot, 12)
        compare(Plotting.PlotParams.QualityFlag.Single, 3)
        compare(utils.cursorDataToString(undefined), "")
    }

    function test_referenceOnlyTypes() {
        var names = ["PlotParams", "CompositeResultsFilter"]
        for (var i = 0; i < names.length; ++i) {
            var failure = ""
            try {
                Qt.createQmlObject("import Plotting 1.0 as Plotting; Plotting." + names[i] + " {}", testCase)
            } catch (error) {
                failure = error.qmlErrors.map(function(e) { return e.message }).join("; ")
            }
            verify(failure.indexOf("Reference only") >= 0, names[i] + ": " + failure)
        }
    }

    function test_resultsModelRows() {
        results.append(["/data/rover.pos", "/data/base.pos"])
        results.append()
        compare(results.count, 3)
        compare(tabs.count, 3)
        results.set(2, "/data/points.pos")
        compare(results.get(2), "/data/points.pos")
        results.remove(0)
        compare(results.get(0), "/data/base.pos")
        compare(results.count, 2)
    }

    function test_filterChainOfThePlotBrowser() {
        var filter = builder.addNavFilesFilter().addEventsFileFilter().addSbsFileFilter().buildCompositeFilter()
        verify(filter !== null)
        compare(filter.filter(["/data/base.21N", "/data/rover.pos", "/data/rover.sbs"]), ["/data/rover.pos"])
        compare(builder.buildCompositeFilter(), null)
    }
}
