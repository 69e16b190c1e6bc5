// The results model: rows appended in order, written through the edit role,
// removed only within range; every change checked by Qt's model tester.

#include "plotting/processing_results_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

// Each test gets a fresh model with the spies already attached, so signal counts start at zero.
// The tests change the model through append, set or remove, then compare the rows and the recorded
// signals. Members are built in the order written and destroyed in reverse, so the model has to
// stay first: the tester and the spies are connected to it.
class ProcessingResultsModelTest : public ::testing::Test {
protected:
    plotting::ProcessingResultsModel model;
    // Aborts the test program on the first inconsistency of the model.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy countChanged{&model, &plotting::ProcessingResultsModel::countChanged};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy dataChanged{&model, &QAbstractItemModel::dataChanged};
};

TEST_F(ProcessingResultsModelTest, AppendsRowsInOrder) {
    // An empty list adds no row, so neither signal may fire.
    model.append(QStringList{});
    EXPECT_EQ(countChanged.count(), 0);
    EXPECT_EQ(inserted.count(), 0);

    model.append(QStringLiteral("/data/rover.pos"));
    // Without an argument, append adds one row with an empty path, which becomes row 1 below.
    model.append();
    model.append(QStringList{"/data/a.pos", "/data/b.pos"});
    EXPECT_EQ(model.count(), 4);
    EXPECT_EQ(model.rowCount(), 4);
    // The count is announced per append call, not per row: three calls brought 1 + 1 + 2 = 4 rows.
    EXPECT_EQ(countChanged.count(), 3);
    ASSERT_EQ(inserted.count(), 3);
    // The arguments of rowsInserted are parent, first and last. Two rows were there before, so the
    // list of two goes in as one insertion of rows 2 to 3.
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 2);  // first and last new row
    EXPECT_EQ(inserted.at(2).at(2).toInt(), 3);

    const QString expected[] = {"/data/rover.pos", "", "/data/a.pos", "/data/b.pos"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model.get(row), expected[row]);
        EXPECT_EQ(model.data(model.index(row), Qt::DisplayRole).toString(), expected[row]);
        EXPECT_FALSE(model.data(model.index(row), Qt::EditRole).isValid());  // written, never read
        EXPECT_TRUE(model.flags(model.index(row)) & Qt::ItemIsEditable);
    }
    EXPECT_TRUE(model.get(1).isEmpty());
    // A row out of range gives the same empty string as the blank row 1, so an empty result alone
    // does not tell the two apart.
    EXPECT_TRUE(model.get(-1).isEmpty());
    EXPECT_TRUE(model.get(4).isEmpty());
    EXPECT_FALSE(model.data(model.index(4), Qt::DisplayRole).isValid());
    // QML delegates reach a role by its name, so "edit" has to be listed for a delegate to write a
    // path.
    EXPECT_TRUE(model.roleNames().values().contains("display"));
    EXPECT_TRUE(model.roleNames().values().contains("edit"));
}

TEST_F(ProcessingResultsModelTest, SetWritesThroughTheEditRoleOnce) {
    model.append(QStringList{"", "/data/b.pos"});

    model.set(0, QStringLiteral("/data/a.pos"));
    // Writing the value a row already holds is silent, which keeps the count below at 1.
    model.set(0, QStringLiteral("/data/a.pos"));
    ASSERT_EQ(dataChanged.count(), 1);
    const QList<QVariant> change = dataChanged.at(0);
    EXPECT_EQ(change.at(0).toModelIndex(), model.index(0));
    EXPECT_EQ(change.at(1).toModelIndex(), model.index(0));
    // The write goes through the edit role but changes what the display role returns, so the
    // signal names both. The vectors are compared element by element, so their order counts too.
    EXPECT_EQ(change.at(2).value<QVector<int>>(), (QVector<int>{Qt::EditRole, Qt::DisplayRole}));
    EXPECT_EQ(model.get(0), "/data/a.pos");

    // Row 2 is one past the end of the two rows. It is ignored and does not append.
    model.set(2, QStringLiteral("/data/c.pos"));
    model.set(-1, QStringLiteral("/data/c.pos"));
    EXPECT_FALSE(model.setData(model.index(1), QStringLiteral("/data/c.pos"), Qt::DisplayRole));
    EXPECT_EQ(dataChanged.count(), 1);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.get(1), "/data/b.pos");
}

TEST_F(ProcessingResultsModelTest, RemoveLeavesOutOfRangeRowsAlone) {
    model.append(QStringList{"/data/a.pos", "/data/b.pos", "/data/c.pos"});
    // Drops the signal from the append, so the counts below come from remove alone.
    countChanged.clear();

    model.remove(-1);
    model.remove(3);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(countChanged.count(), 0);

    // Taking the middle row shows the shift: c.pos moves from row 2 to row 1.
    model.remove(1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(countChanged.count(), 1);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.get(0), "/data/a.pos");
    EXPECT_EQ(model.get(1), "/data/c.pos");
}
