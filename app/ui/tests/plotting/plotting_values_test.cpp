// The plotting value types, the progress normalizer and the results model.

#include "plotting/processing_results_model.h"
#include "plotting/progress_normalizer.h"
#include "plotting/value_types.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMetaProperty>
#include <QSignalSpy>

#include <memory>

using plotting::MarkColorSet;
using plotting::PlotColorPalette;

namespace {

// Sets all eight marks to one colour, so a test can change a single mark and know that the
// difference comes from there.
MarkColorSet uniformSet(const QColor& color) {
    MarkColorSet set;
    set.mark1 = set.mark2 = set.mark3 = set.mark4 = set.mark5 = set.mark6 = set.mark7 = set.mark8 = color;
    return set;
}

// The values the normalizer emitted, in order.
std::vector<double> emitted(const QSignalSpy& spy) {
    std::vector<double> values;
    // A spy is a list of argument lists, one for each emission. Comparing the flattened values
    // checks their number and order at the same time.
    for (const QList<QVariant>& arguments : spy) values.push_back(arguments.at(0).toDouble());
    return values;
}

}  // namespace

TEST(PlottingValueTypes, DefaultsAndMetatypeNames) {
    // Called first, because the lookup by name below can only find types that are already
    // registered.
    plotting::registerValueTypes();
    const plotting::SolutionQuality quality;
    EXPECT_EQ(quality.percentage, 0.0);
    EXPECT_EQ(quality.number, 0);
    const plotting::TimeRange range;
    EXPECT_FALSE(range.start.isValid());
    EXPECT_FALSE(range.end.isValid());
    EXPECT_TRUE(range.format.isEmpty());
    const plotting::Position position;
    // An invalid variant means that there is no altitude, which a plain double could not tell
    // apart from 0 m.
    EXPECT_FALSE(position.altitude.isValid());

    // Each type is checked in both directions, from id to name and from name to id. The names
    // carry their namespace, and a string lookup must use the same spelling.
    const std::pair<int, const char*> types[] = {
        {qMetaTypeId<plotting::SolutionQuality>(), "plotting::SolutionQuality"},
        {qMetaTypeId<plotting::TimeRange>(), "plotting::TimeRange"},
        {qMetaTypeId<plotting::Position>(), "plotting::Position"},
        {qMetaTypeId<plotting::MarkColorSet>(), "plotting::MarkColorSet"},
        {qMetaTypeId<plotting::PlotColorPalette>(), "plotting::PlotColorPalette"},
    };
    for (const auto& type : types) {
        EXPECT_STREQ(QMetaType::typeName(type.first), type.second);
        EXPECT_EQ(QMetaType::type(type.second), type.first);
        // The gadget flag marks a value type with a meta-object, which is what lets its properties
        // be read by name without a QObject.
        EXPECT_TRUE(QMetaType::typeFlags(type.first) & QMetaType::IsGadget) << type.second;
    }

    // A value travels inside a variant and is read by property name.
    plotting::Position cursor;
    cursor.latitude = 12.5;
    cursor.altitude = 100.5;
    const QVariant wrapped = QVariant::fromValue(cursor);
    const QMetaObject& meta = plotting::Position::staticMetaObject;
    // readOnGadget takes the address of the value itself, so it is given the variant's data and
    // not the variant.
    EXPECT_EQ(meta.property(meta.indexOfProperty("latitude")).readOnGadget(wrapped.constData()).toDouble(), 12.5);
    EXPECT_EQ(wrapped.value<plotting::Position>().altitude.toDouble(), 100.5);
}

TEST(PlottingValueTypes, MarkColorSetsCompareEveryMark) {
    EXPECT_TRUE(MarkColorSet() == MarkColorSet());
    const MarkColorSet reds = uniformSet(Qt::red);
    // The first and the last mark are changed in turn, so a comparison that stops early or starts
    // late is caught.
    MarkColorSet lastDiffers = reds;
    lastDiffers.mark8 = Qt::blue;
    EXPECT_FALSE(reds == lastDiffers);
    EXPECT_TRUE(reds != lastDiffers);
    MarkColorSet firstDiffers = reds;
    // An invalid colour is different from any set colour, so an unset mark also makes two sets
    // unequal.
    firstDiffers.mark1 = QColor();
    EXPECT_TRUE(reds != firstDiffers);
    EXPECT_TRUE(reds == uniformSet(QColor(255, 0, 0)));
}

TEST(PlottingValueTypes, PaletteWritesReplaceTheWholeSet) {
    PlotColorPalette palette;
    // The property is found by name and written through the meta-object, so the test exercises the
    // property and not just the member behind it.
    const QMetaProperty set1 =
        PlotColorPalette::staticMetaObject.property(PlotColorPalette::staticMetaObject.indexOfProperty("markColorSet1"));
    const MarkColorSet greens = uniformSet(Qt::green);
    ASSERT_TRUE(set1.writeOnGadget(&palette, QVariant::fromValue(greens)));
    EXPECT_TRUE(palette.markColorSet1 == greens);
    // Writing one set must leave its neighbour at the default.
    EXPECT_TRUE(palette.markColorSet2 == MarkColorSet());

    // To change one mark, a caller copies the set, edits the copy and writes it back whole.
    // Reading the property gives a copy in a variant, so editing that alone would not reach the
    // palette.
    MarkColorSet oneChanged = greens;
    oneChanged.mark3 = Qt::yellow;
    set1.writeOnGadget(&palette, QVariant::fromValue(oneChanged));
    EXPECT_TRUE(palette.markColorSet1 == oneChanged);
    EXPECT_EQ(set1.readOnGadget(&palette).value<MarkColorSet>().mark3, QColor(Qt::yellow));
}

TEST(ProgressNormalizer, EmitsTheMeanOfRegisteredTasks) {
    plotting::ProgressNormalizer normalizer;
    QSignalSpy spy(&normalizer, &plotting::ProgressNormalizer::totalProgressUpdated);

    normalizer.reset();
    normalizer.updateTaskProgress(0, 0.5);
    EXPECT_TRUE(emitted(spy).empty());  // task 0 is not registered

    normalizer.addTask(0);
    // Only this update is heard: addTask registers the task at 0 without a signal. With one task
    // the mean is its own value.
    normalizer.updateTaskProgress(0, 0.5);
    EXPECT_EQ(emitted(spy), std::vector<double>{0.5});

    spy.clear();
    normalizer.addTask(1);
    normalizer.updateTaskProgress(0, 1.0);
    normalizer.updateTaskProgress(1, 1.0);
    // Task 0 at 1.0 and task 1 still at 0 give 0.5, and then both at 1.0 give 1.0. These values
    // are exact in binary, so plain equality works.
    EXPECT_EQ(emitted(spy), (std::vector<double>{0.5, 1.0}));

    spy.clear();
    normalizer.addTask(1);  // back to 0, silently
    normalizer.updateTaskProgress(7, 0.3);
    EXPECT_TRUE(emitted(spy).empty());
    // The value of task 0 does not change, but the update still emits. The mean is (1.0 + 0) / 2 =
    // 0.5, which shows that adding task 1 again put it back to 0.
    normalizer.updateTaskProgress(0, 1.0);
    EXPECT_EQ(emitted(spy), std::vector<double>{0.5});

    spy.clear();
    normalizer.reset();
    // reset forgets the tasks as well as their progress, so task 0 is unknown again until it is
    // added.
    normalizer.updateTaskProgress(0, 1.0);
    EXPECT_TRUE(emitted(spy).empty());
}

class ProcessingResultsModelTest : public ::testing::Test {
protected:
    // Must stay the first member: the tester and the spies take its address when they are built,
    // and members are built in the order of declaration and destroyed in reverse.
    plotting::ProcessingResultsModel model;
    // Aborts the test program on the first inconsistency of the model.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy countChanged{&model, &plotting::ProcessingResultsModel::countChanged};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy dataChanged{&model, &QAbstractItemModel::dataChanged};
};

TEST_F(ProcessingResultsModelTest, AppendsRowsInOrder) {
    // An empty list must not announce an insertion, since there is no first or last row to report.
    model.append(QStringList{});
    EXPECT_EQ(countChanged.count(), 0);
    EXPECT_EQ(inserted.count(), 0);

    model.append(QStringLiteral("/data/rover.pos"));
    model.append();
    model.append(QStringList{"/data/a.pos", "/data/b.pos"});
    EXPECT_EQ(model.count(), 4);
    EXPECT_EQ(model.rowCount(), 4);
    // Three signals for four rows: a list is inserted in one step and announced once, and append()
    // without an argument adds one empty row.
    EXPECT_EQ(countChanged.count(), 3);
    ASSERT_EQ(inserted.count(), 3);
    // The arguments of rowsInserted are the parent, the first row and the last row. The two-row
    // list therefore covers rows 2 to 3.
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 2);  // first and last new row
    EXPECT_EQ(inserted.at(2).at(2).toInt(), 3);

    const QString expected[] = {"/data/rover.pos", "", "/data/a.pos", "/data/b.pos"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model.get(row), expected[row]);
        EXPECT_EQ(model.data(model.index(row), Qt::DisplayRole).toString(), expected[row]);
        EXPECT_FALSE(model.data(model.index(row), Qt::EditRole).isValid());  // written, never read
        EXPECT_TRUE(model.flags(model.index(row)) & Qt::ItemIsEditable);
    }
    // An empty text can mean an empty row or a row that does not exist. Callers that need to tell
    // them apart must compare with count().
    EXPECT_TRUE(model.get(1).isEmpty());
    EXPECT_TRUE(model.get(-1).isEmpty());
    EXPECT_TRUE(model.get(4).isEmpty());
    EXPECT_FALSE(model.data(model.index(4), Qt::DisplayRole).isValid());
    // Delegates reach the data through these role names, so renaming one would break their
    // bindings.
    EXPECT_TRUE(model.roleNames().values().contains("display"));
    EXPECT_TRUE(model.roleNames().values().contains("edit"));
}

TEST_F(ProcessingResultsModelTest, SetWritesThroughTheEditRoleOnce) {
    model.append(QStringList{"", "/data/b.pos"});

    model.set(0, QStringLiteral("/data/a.pos"));
    // Writing the same value again is silent, which is why just one change is counted below.
    model.set(0, QStringLiteral("/data/a.pos"));
    ASSERT_EQ(dataChanged.count(), 1);
    const QList<QVariant> change = dataChanged.at(0);
    EXPECT_EQ(change.at(0).toModelIndex(), model.index(0));
    EXPECT_EQ(change.at(1).toModelIndex(), model.index(0));
    // Both roles are announced: the value is written through the edit role but read through the
    // display role, so views that show it must hear of the latter. The order is part of the
    // comparison.
    EXPECT_EQ(change.at(2).value<QVector<int>>(), (QVector<int>{Qt::EditRole, Qt::DisplayRole}));
    EXPECT_EQ(model.get(0), "/data/a.pos");

    // Row 2 is one past the end. set never adds a row, so this call and the one with -1 leave the
    // model unchanged and emit nothing.
    model.set(2, QStringLiteral("/data/c.pos"));
    model.set(-1, QStringLiteral("/data/c.pos"));
    // The row exists, but only the edit role may write, so setData refuses and reports false.
    EXPECT_FALSE(model.setData(model.index(1), QStringLiteral("/data/c.pos"), Qt::DisplayRole));
    EXPECT_EQ(dataChanged.count(), 1);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.get(1), "/data/b.pos");
}

TEST_F(ProcessingResultsModelTest, RemoveLeavesOutOfRangeRowsAlone) {
    model.append(QStringList{"/data/a.pos", "/data/b.pos", "/data/c.pos"});
    // The append has already emitted once. Clearing the spy makes the counts below belong to the
    // removals alone.
    countChanged.clear();

    model.remove(-1);
    // With three rows the last valid index is 2, so 3 tests the upper edge exactly.
    model.remove(3);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(countChanged.count(), 0);

    model.remove(1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(countChanged.count(), 1);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.get(0), "/data/a.pos");
    // The rows behind the removed one move up, so the former row 2 is now row 1. An index kept
    // from before a removal may point to another file.
    EXPECT_EQ(model.get(1), "/data/c.pos");
}
