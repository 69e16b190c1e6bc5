// Background solution reading: the progress helper, the reader and the
// queue on the engine's static UofC solution, failures, destruction during
// a read, and the solutions drawn through a chart frame against the
// README's pillar coordinates.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "async/progress_helper.h"
#include "async/solution_reader.h"
#include "chart_frame.h"
#include "plot_test_support.h"
#include "trace_capture.h"

namespace {

using async::ProgressHelper;
using async::SolutionReadRequest;
using async::SolutionReader;
using async::SolutionReaderQueue;
using async::SolutionReadResult;
using plot_test::uofcStaticSolution;
using plot_test::waitFor;

QList<int> ints(const QSignalSpy& spy) {
    QList<int> out;
    for (const QList<QVariant>& args : spy) out.append(args.at(0).toInt());
    return out;
}

#define UOFC_SOLUTION(var)                                                          \
    VEXAL_DATA_FILE(var##_rover, std::string(plot_test::kUofc) + "nw2_3240.07o");   \
    const plot_test::UofcSolution& var = uofcStaticSolution();                      \
    ASSERT_FALSE(var.solution.empty())

// ---------------------------------------------------------------- progress

TEST(ProgressHelper, AveragesItsTasks) {
    ProgressHelper p;
    QSignalSpy spy(&p, &ProgressHelper::progressChanged);
    p.addTask("a");
    p.addTask("b");
    EXPECT_TRUE(spy.isEmpty()) << "a sum of 0 announces nothing";
    p.setProgress("a", 100);
    p.setProgress("a", 100);  // unchanged
    p.setProgress("c", 40);   // unknown
    EXPECT_EQ(ints(spy), QList<int>{50});
    p.setProgress("b", 51);
    EXPECT_EQ(ints(spy), (QList<int>{50, 75}));  // 151 / 2
    p.addTask("a");                              // reset to 0
    EXPECT_EQ(ints(spy), (QList<int>{50, 75, 25}));
    p.resetProgress();
    EXPECT_EQ(spy.size(), 3) << "resetting announces nothing";
    p.removeTask("a");
    p.removeTask("b");
    EXPECT_EQ(spy.size(), 3) << "nothing after the last task is removed";
}

// ---------------------------------------------------------------- reader and queue

TEST(SolutionReader, HandsOverSolutionsAndStatuses) {
    UOFC_SOLUTION(uofc);
    SolutionReader reader;
    EXPECT_EQ(reader.status(), SolutionReader::MissingFile) << "never read";
    QSignalSpy progress(&reader, &SolutionReader::progressChanged);
    QSignalSpy finished(&reader, &SolutionReader::finished);
    reader.read(SolutionReadRequest(), {QString::fromStdString(uofc.solution)});
    EXPECT_EQ(reader.status(), SolutionReader::Running);
    reader.read(SolutionReadRequest(), {QStringLiteral("/nonexistent")});  // ignored while running
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<SolutionReader::Status>(), SolutionReader::Finished);
    EXPECT_EQ(ints(progress), (QList<int>{50, 100}));

    plotsolbuf_t first = reader.solutions();
    plotsolbuf_t second = reader.solutions();
    EXPECT_GT(first.n, 1000);
    EXPECT_EQ(second.n, 0) << "handed over once";
    EXPECT_EQ(second.data, nullptr);
    solstatlist_t s1 = reader.statuses(), s2 = reader.statuses();
    EXPECT_GT(s1.n, 1000);
    EXPECT_EQ(s1.n, s2.n);
    EXPECT_NE(s1.data, s2.data) << "a copy each time";
    solstatlist_t own = reader.takeStatuses();
    EXPECT_EQ(own.n, s1.n);
    ASSERT_GT(own.n, 0);
    EXPECT_EQ(std::memcmp(own.data, s1.data, sizeof *own.data * static_cast<size_t>(own.n)), 0);
    EXPECT_EQ(reader.takeStatuses().data, nullptr) << "handed over once";
    EXPECT_EQ(reader.statuses().n, 0) << "the reader keeps none";
    freesolbuf(&first);
    freesolstatbuf(&s1);
    freesolstatbuf(&s2);
    freesolstatbuf(&own);
}

TEST(SolutionReaderQueue, ReadsOneRequestAfterTheOther) {
    UOFC_SOLUTION(uofc);
    const QStringList files = {QString::fromStdString(uofc.solution)};
    SolutionReaderQueue queue;
    EXPECT_EQ(queue.state(), 2);
    QSignalSpy progress(&queue, &SolutionReaderQueue::progressChanged);
    QList<int> order, stateAtFinish;
    QObject::connect(&queue, &SolutionReaderQueue::finished, [&](int id) {
        order.append(id);
        stateAtFinish.append(queue.state());
    });
    queue.enqueue(0, SolutionReadRequest(), files);
    SolutionReadRequest later;  // the second layer from 19:00 on
    later.startTime = gnsstime_from_calendar(calendar_t{2007, 11, 20, 19, 0, 0});
    queue.enqueue(1, later, files);
    EXPECT_EQ(queue.state(), 4);
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QList<int>{0, 1}));
    EXPECT_EQ(stateAtFinish, (QList<int>{4, 0})) << "running until the second read has ended";
    // Two tasks of 0..100 each, the first removed when it ends.
    EXPECT_EQ(ints(progress), (QList<int>{25, 50, 50, 100}));

    SolutionReadResult r0 = queue.takeResult(0), r1 = queue.takeResult(1);
    EXPECT_EQ(r0.status, 0);
    EXPECT_EQ(r1.status, 0);
    EXPECT_GT(r0.solutions.n, r1.solutions.n);
    EXPECT_GE(gnsstime_diff(r1.solutions.data[0].time, later.startTime), 0.0);
    EXPECT_GT(r1.statuses.n, 0);
    const SolutionReadResult none = queue.takeResult(0);
    EXPECT_EQ(none.status, 0) << "taken results are gone";
    EXPECT_EQ(none.solutions.n, 0);
}

TEST(SolutionReaderQueue, FailuresAreStoredResults) {
    UOFC_SOLUTION(uofc);
    ::vexal::testing::TempDir tmp;
    // A solution file with its header only, beside a full status file.
    const std::string empty = tmp.file("empty.pos");
    {
        std::ifstream in(uofc.solution);
        std::ofstream out(empty);
        for (std::string line; std::getline(in, line) && line.rfind("%", 0) == 0;) out << line << "\n";
    }
    ::vexal::testing::write_file(empty + ".stat", ::vexal::testing::read_file(uofc.status));

    SolutionReaderQueue queue;
    QList<int> finished;
    QObject::connect(&queue, &SolutionReaderQueue::finished, [&](int id) { finished.append(id); });
    queue.enqueue(0, SolutionReadRequest(), {QString::fromStdString(tmp.file("missing.pos"))});
    queue.enqueue(1, SolutionReadRequest(), {QString::fromStdString(empty)});
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
    const SolutionReadResult missing = queue.takeResult(0);
    EXPECT_EQ(missing.status, SolutionReader::MissingFile);
    EXPECT_EQ(missing.solutions.n, 0);
    const SolutionReadResult noSolution = queue.takeResult(1);
    EXPECT_EQ(noSolution.status, SolutionReader::NoSolution);
    EXPECT_EQ(noSolution.statuses.n, 0) << "status files are not read without solutions";
}

// Two reads for one id both run; a result the window has not taken yet is
// replaced by the newer one.
TEST(SolutionReaderQueue, NewerResultReplacesAnUntakenOne) {
    UOFC_SOLUTION(uofc);
    SolutionReaderQueue queue;
    QList<int> finished;
    QObject::connect(&queue, &SolutionReaderQueue::finished, [&](int id) { finished.append(id); });
    queue.enqueue(0, SolutionReadRequest(), {QStringLiteral("/nonexistent/a.pos")});
    queue.enqueue(0, SolutionReadRequest(), {QString::fromStdString(uofc.solution)});
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished, (QList<int>{0, 0}));
    const SolutionReadResult r = queue.takeResult(0);
    EXPECT_EQ(r.status, SolutionReader::Finished);
    EXPECT_GT(r.solutions.n, 1000);
}

// The queue is destroyed while the engine reads: the destructor returns
// only after the engine call has ended, and nothing is announced. The read
// is held in the engine: another thread holds the trace lock, which the
// reader's first trace line (level 3) waits for, and lets it go 300 ms on.
// (A file opened by the engine must be a regular file, so no FIFO can hold
// the read.)
TEST(SolutionReaderQueue, DestroyedDuringAReadWaitsAndStaysSilent) {
    UOFC_SOLUTION(uofc);
    TraceCapture trace(3);
    std::atomic<bool> holding{false}, released{false};
    std::thread holder([&] {
        trace_write(1, [&](FILE*) {
            holding = true;
            QThread::msleep(300);
            released = true;
        });
    });
    QElapsedTimer t;
    t.start();
    while (!holding && t.elapsed() < 30000) QThread::msleep(1);
    ASSERT_TRUE(holding) << "the trace lock was not taken";

    int announced = 0;
    QObject watcher;
    auto queue = std::make_unique<SolutionReaderQueue>();
    QObject::connect(queue.get(), &SolutionReaderQueue::finished, &watcher, [&] { announced++; });
    QObject::connect(queue.get(), &SolutionReaderQueue::progressChanged, &watcher, [&] { announced++; });
    queue->enqueue(0, SolutionReadRequest(), {QString::fromStdString(uofc.solution)});
    queue.reset();
    EXPECT_TRUE(released) << "the destructor returned before the engine call ended";
    holder.join();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 0);
}

// ---------------------------------------------------------------- the solutions on a chart

// Rover nw2 against base nw1 held at N1: drawn at 1 cm per pixel about the
// file's reference position, every fixed solution lies within 2 pixels of
// the README's N2 - N1 (pillar coordinates good to 1-2 cm).
TEST(SolutionReaderQueue, FixedSolutionsOnAChartMatchThePillars) {
    UOFC_SOLUTION(uofc);
    SolutionReaderQueue queue;
    bool done = false;
    QObject::connect(&queue, &SolutionReaderQueue::finished, [&] { done = true; });
    queue.enqueue(0, SolutionReadRequest(), {QString::fromStdString(uofc.solution)});
    ASSERT_TRUE(waitFor([&] { return done; }));
    SolutionReadResult r = queue.takeResult(0);
    ASSERT_EQ(r.status, 0);
    ASSERT_NE(r.solutions.ref_pos[0], 0.0) << "the file states its reference position";

    // The chart centred on the truth; a reference mark drawn there gives the
    // pixels one mark covers.
    auto chart = [](QImage& image, ChartFrame& frame) {
        image.fill(Qt::white);
        frame.SetScale(0.01, 0.01);
        frame.SetCenter(plot_test::kN2MinusN1East, plot_test::kN2MinusN1North);
        frame.BeginRendering();
    };
    QImage reference(201, 201, QImage::Format_RGB32), image(201, 201, QImage::Format_RGB32);
    ChartFrame referenceFrame(&reference), frame(&image);
    chart(reference, referenceFrame);
    chart(image, frame);
    {
        QPainter c(&reference);
        referenceFrame.DrawMarker(c, plot_test::kN2MinusN1East, plot_test::kN2MinusN1North, 0, Qt::black, 2, 0);
    }
    int fixed = 0, outside = 0;
    {
        QPainter c(&image);
        for (int i = 0; i < r.solutions.n; i++) {
            const plotsolrec_t* s = getsol(&r.solutions, i);
            if (s->status != SOLQ_FIX) continue;
            double enu[3];
            plot_test::enuFromEcef(s->pos_vel, r.solutions.ref_pos, enu);
            QPoint p;
            if (!frame.PosToPixel(enu[0], enu[1], p)) outside++;
            frame.DrawMarker(c, enu[0], enu[1], 0, Qt::black, 2, 0);
            fixed++;
        }
    }
    EXPECT_GT(fixed, r.solutions.n / 2) << "a static run on a 3 m baseline fixes";
    EXPECT_EQ(outside, 0) << "fixed solutions a metre off the pillar";
    QRect mark, marks;
    for (const QPoint& p : plot_test::paintedPixels(reference)) mark |= QRect(p, QSize(1, 1));
    for (const QPoint& p : plot_test::paintedPixels(image)) marks |= QRect(p, QSize(1, 1));
    ASSERT_FALSE(marks.isEmpty());
    EXPECT_TRUE(mark.adjusted(-2, -2, 2, 2).contains(marks))
        << "marks cover (" << marks.left() << "," << marks.top() << ")-(" << marks.right() << ","
        << marks.bottom() << "), the truth's mark (" << mark.left() << "," << mark.top() << ")-("
        << mark.right() << "," << mark.bottom() << ")";
}

}  // namespace
