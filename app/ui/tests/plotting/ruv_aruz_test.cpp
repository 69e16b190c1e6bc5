// The plot item with a recording puppeteer and converter: source lists,
// the CSV conversion path, progress, layers and the mouse area checks.

#include "desktop_test_support.h"
#include "plotting/csv_to_pos_conv_wrapper.h"
#include "plotting/plot_puppeteer.h"
#include "plotting/ruv_aruz.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include <memory>

using desktop_testing::LogRecorder;
using plotting::PlotColorPalette;
using plotting::PlotParams;
using plotting::RuvAruz;

namespace {

// Draws nothing and writes each call into one list, so a test can compare the order of calls as
// well as their arguments. The tests emit the base class signals on it themselves to play the part
// of a loader.
class FakePuppeteer : public plotting::PlotPuppeteer {
public:
    QStringList calls;  // "load a|b", "layer f", "clear", "toggle i", ...
    // The answer isLayerEnabled gives. Setting it to false leads removeSolutionLayer down the path
    // without a toggle.
    bool layerEnabled = true;

    void loadFiles(const QStringList& files) override { calls << "load " + files.join('|'); }
    void addLayer(const QString& file) override { calls << "layer " + file; }
    void clear() override { calls << "clear"; }
    void resize(const QSize& size) override { calls << QStringLiteral("resize %1x%2").arg(size.width()).arg(size.height()); }
    void setPlotType(int index) override { calls << QStringLiteral("type %1").arg(index); }
    void setQualityFlag(int flag) override { calls << QStringLiteral("quality %1").arg(flag); }
    void setObservationType(int index) override { calls << QStringLiteral("observation %1").arg(index); }
    void setSatellite(int index) override { calls << QStringLiteral("satellite %1").arg(index); }
    void fitHorizontal() override { calls << "fit horizontal"; }
    void fitVertical() override { calls << "fit vertical"; }
    void setCenterOrigin() override { calls << "centre"; }
    void showBasePosition() override { calls << "base"; }
    PlotColorPalette colorPalette() override { return {}; }
    void toggleLayer(int index) override { calls << QStringLiteral("toggle %1").arg(index); }
    bool isLayerEnabled(int index) override {
        // The question is recorded too, so a test can see that it comes before the toggle.
        calls << QStringLiteral("enabled %1").arg(index);
        return layerEnabled;
    }
    void paint(QPainter*) override { calls << "paint"; }
};

// Notes the request and does no conversion. The test emits progressUpdated, finished or
// errorOccurred when it wants, and so can check the item while a conversion is still pending.
class FakeConverter : public plotting::CsvToPosConvWrapper {
public:
    QStringList converted;
    void convert(const QString& csvFile) override { converted << csvFile; }
};

// Builds the plot item around the two fakes and keeps plain pointers to them. Tests call the item,
// then read what the fakes recorded or emit signals from them to drive the item on.
class PlotItem : public ::testing::Test {
protected:
    PlotItem() {
        auto p = std::make_unique<FakePuppeteer>();
        auto c = std::make_unique<FakeConverter>();
        // The pointers are taken before the move, because afterwards the unique_ptrs here are
        // empty. The item then owns the fakes, so these pointers are good just as long as the item
        // lives.
        puppeteer = p.get();
        converter = c.get();
        item = std::make_unique<RuvAruz>(std::move(p), std::move(c));
    }

    LogRecorder log;
    FakePuppeteer* puppeteer = nullptr;
    FakeConverter* converter = nullptr;
    std::unique_ptr<RuvAruz> item;
};

// The full list a puppeteer announces in these tests. The item cuts it to the first two entries
// when the solution comes from a points CSV and passes it on whole otherwise.
const QStringList kAllSolutionTypes{"Ground track", "Position", "Velocity", "Acceleration", "Number of satellites"};

TEST_F(PlotItem, StartsWithTheDefaultLists) {
    // These are the values before the puppeteer has reported anything.
    EXPECT_EQ(item->plotTypes(), QStringList{"Ground track"});
    EXPECT_EQ(item->satelliteList(), QStringList{"All satellites"});
    EXPECT_EQ(item->observationTypes(), QStringList{"All frequency"});
    EXPECT_EQ(item->qualityFlags(), (QStringList{"All quality flags", "Fix", "Float", "Single"}));
    EXPECT_EQ(item->plotState(), RuvAruz::State::Undefined);
    EXPECT_EQ(item->fixSolution().number, 0);
    EXPECT_EQ(item->singleSolution().percentage, 0.0);
    EXPECT_TRUE(item->antialiasing());
}

TEST_F(PlotItem, SourceListsLoadAndReload) {
    QSignalSpy files(item.get(), &RuvAruz::sourceFilesChanged);
    item->setSourceFiles({});
    EXPECT_EQ(puppeteer->calls, QStringList{"load "});  // a fresh item does not clear

    puppeteer->calls.clear();
    item->setSourceFiles({"/d/a.pos"});
    item->setSourceFiles({"/d/a.pos"});
    // Setting the same list again is a reload, not a no-op: the old plot is cleared before the
    // second load. There is no clear before the first load, because the list set until then was
    // empty.
    EXPECT_EQ(puppeteer->calls, (QStringList{"load /d/a.pos", "clear", "load /d/a.pos"}));
    EXPECT_EQ(files.count(), 3);
    EXPECT_EQ(files.last().at(0).toStringList(), QStringList{"/d/a.pos"});

    // The selector slots pass their argument on unchanged.
    puppeteer->calls.clear();
    item->setPlotType(3);
    item->setQualityFlag(7);
    item->setObservationType(-1);
    item->setSatellite(2);
    item->showBasePosition();
    EXPECT_EQ(puppeteer->calls, (QStringList{"type 3", "quality 7", "observation -1", "satellite 2", "base"}));
}

TEST_F(PlotItem, APointsCsvIsShownAsItsConvertedSolution) {
    // Upper-case names come from the field app's card too.
    for (const QString& csv : {QStringLiteral("/d/points.csv"), QStringLiteral("/d/POINTS.CSV")}) {
        SCOPED_TRACE(csv.toStdString());
        auto p = std::make_unique<FakePuppeteer>();
        auto c = std::make_unique<FakeConverter>();
        FakePuppeteer* pup = p.get();
        FakeConverter* conv = c.get();
        // Each name gets its own item with its own fakes, so nothing carries over from the first
        // round. The puppeteer and converter of the fixture stay unused here.
        RuvAruz csvItem(std::move(p), std::move(c));
        QSignalSpy files(&csvItem, &RuvAruz::sourceFilesChanged);
        QSignalSpy progress(&csvItem, &RuvAruz::loadingProgressChanged);

        csvItem.setSourceFiles({csv});
        EXPECT_EQ(conv->converted, QStringList{csv});
        // While the conversion runs the new list is held back: no source files, no signal and no
        // call to the puppeteer.
        EXPECT_TRUE(csvItem.sourceFiles().isEmpty());
        EXPECT_EQ(files.count(), 0);
        EXPECT_TRUE(pup->calls.isEmpty());

        // Conversion and reading make up half of the figure each.
        emit conv->progressUpdated(0.4);
        // The converter reports a fraction and the puppeteer a percentage. The conversion at 0.4
        // gives 0.4 / 2 = 0.2, and reading at 100 adds 100 / 100 / 2 = 0.5, which makes 0.7.
        emit pup->loadingProgressChanged(100);
        ASSERT_EQ(progress.count(), 2);
        EXPECT_DOUBLE_EQ(progress.at(0).at(0).toDouble(), 0.2);
        EXPECT_DOUBLE_EQ(progress.at(1).at(0).toDouble(), 0.7);

        emit conv->finished("/tmp/run/points.pos");
        // The converted file takes the place of the CSV in the list, and only now does the list
        // change and load.
        EXPECT_EQ(csvItem.sourceFiles(), QStringList{"/tmp/run/points.pos"});
        EXPECT_EQ(files.count(), 1);
        EXPECT_EQ(pup->calls, QStringList{"load /tmp/run/points.pos"});
        emit pup->plotTypesChanged(kAllSolutionTypes, 1);
        // A solution made from points offers the ground track and the position, so the other three
        // types are left out.
        EXPECT_EQ(csvItem.plotTypes(), (QStringList{"Ground track", "Position"}));

        emit pup->loadingStarted();
        EXPECT_EQ(csvItem.plotState(), RuvAruz::State::Loading);
        emit pup->loadingFinished();
        EXPECT_EQ(csvItem.plotState(), RuvAruz::State::Ready);
        // When loading ends the progress goes back to 0, not up to 1.
        EXPECT_DOUBLE_EQ(progress.last().at(0).toDouble(), 0.0);
        EXPECT_TRUE(csvItem.isLayerPlottable(0, PlotParams::PlotType::Position));
        EXPECT_FALSE(csvItem.isLayerPlottable(0, PlotParams::PlotType::NumOfSat));
    }
}

TEST_F(PlotItem, AFailedConversionLoadsTheRestOfTheList) {
    item->setSourceFiles({"/d/a.pos", "/d/b.csv"});
    EXPECT_EQ(converter->converted, QStringList{"/d/b.csv"});
    // One CSV holds back the whole list, so a.pos waits as well although it needs no conversion.
    EXPECT_TRUE(puppeteer->calls.isEmpty());
    emit converter->errorOccurred("Csv file is empty");
    EXPECT_EQ(log.texts(QtWarningMsg, "RuvAruz"), QStringList{"Failed to convert .csv to .pos: \"Csv file is empty\""});
    // After the error the CSV is dropped and the rest loads, so a bad file does not cost the user
    // the good ones.
    EXPECT_EQ(puppeteer->calls, QStringList{"load /d/a.pos"});
    EXPECT_EQ(item->sourceFiles(), QStringList{"/d/a.pos"});
    // Other files keep every plot type.
    emit puppeteer->plotTypesChanged(kAllSolutionTypes, 0);
    EXPECT_EQ(item->plotTypes(), kAllSolutionTypes);
}

TEST_F(PlotItem, LayersAreAddedRemovedAndChecked) {
    item->setSourceFiles({"/d/a.pos"});
    item->addSolutionLayer("/d/b.pos");
    EXPECT_EQ(item->sourceFiles(), (QStringList{"/d/a.pos", "/d/b.pos"}));
    item->addSolutionLayer("/d/pts.csv");
    EXPECT_EQ(converter->converted, QStringList{"/d/pts.csv"});
    // A CSV added as a layer waits for its conversion, then joins as a further layer. The earlier
    // files are neither cleared nor loaded again, as the calls below show.
    emit converter->finished("/tmp/run/pts.pos");
    EXPECT_EQ(item->sourceFiles(), (QStringList{"/d/a.pos", "/d/b.pos", "/tmp/run/pts.pos"}));
    EXPECT_EQ(puppeteer->calls, (QStringList{"load /d/a.pos", "layer /d/b.pos", "layer /tmp/run/pts.pos"}));

    // Layer 2 came from the CSV and can show just the ground track and the position. Layer 1 is an
    // ordinary solution and may show even the sky plot. Index 3 is one past the end, so it gives
    // false and the one warning checked below.
    struct {
        int index;
        PlotParams::PlotType type;
        bool plottable;
    } const rows[] = {
        {2, PlotParams::PlotType::GroundTrack, true}, {2, PlotParams::PlotType::Position, true},
        {2, PlotParams::PlotType::Velocity, false},   {2, PlotParams::PlotType::Skyplot, false},
        {1, PlotParams::PlotType::Skyplot, true},     {3, PlotParams::PlotType::GroundTrack, false},
    };
    for (const auto& row : rows) EXPECT_EQ(item->isLayerPlottable(row.index, row.type), row.plottable) << row.index;
    EXPECT_EQ(log.texts(QtWarningMsg, "RuvAruz"),
              QStringList{"Cannot determine if the layer is plottable: invalid index given 3"});

    puppeteer->calls.clear();
    item->removeSolutionLayer(2);
    // A visible layer is switched off as it is removed: first the question, then the toggle.
    EXPECT_EQ(puppeteer->calls, (QStringList{"enabled 2", "toggle 2"}));
    puppeteer->layerEnabled = false;
    puppeteer->calls.clear();
    item->removeSolutionLayer(1);
    // A hidden layer must not be toggled, since that would switch it on again.
    EXPECT_EQ(puppeteer->calls, QStringList{"enabled 1"});
    EXPECT_EQ(item->sourceFiles(), QStringList{"/d/a.pos"});

    // Drops the warning about index 3 from above, so the comparison below sees the removal
    // warnings alone.
    log.clear();
    // Index 1 was valid a moment ago, but with just a.pos left it is past the end.
    item->removeSolutionLayer(1);
    item->removeSolutionLayer(-1);
    EXPECT_EQ(item->sourceFiles(), QStringList{"/d/a.pos"});
    EXPECT_EQ(log.texts(QtWarningMsg, "RuvAruz"), (QStringList{"Failed to remove a layer by invalid index 1",
                                                               "Failed to remove a layer by invalid index -1"}));
    item->toggleSolutionLayer(0);
    EXPECT_EQ(puppeteer->calls.last(), "toggle 0");
}

TEST_F(PlotItem, OnlyAMouseAreaGetsTheEventFilter) {
    item->setMouseArea(nullptr);
    QQuickItem plain;
    // A plain QQuickItem is refused after a look at its type, and the message names the class
    // found. Neither wrong argument changes mouseArea, which stays null.
    item->setMouseArea(&plain);
    EXPECT_EQ(item->mouseArea(), nullptr);
    EXPECT_EQ(log.texts(QtCriticalMsg, "RuvAruz"),
              (QStringList{"MouseArea object is nullptr", "Given object is not MouseArea, but QQuickItem"}));
}

}  // namespace
