// The four job trackers against stand-in clients that emit from a pool
// thread, as the real clients do: which sources they take, the order of
// their signals, progress texts, results, failures and aborts.
#include "desktop_test_support.h"
#include "jobs/conversion/conversion_tracker.h"
#include "jobs/geotagging/geotagging_tracker.h"
#include "jobs/post_processing/post_processing_tracker.h"
#include "jobs/stop_and_go/stop_and_go_tracker.h"
#include "orchestration_test_support.h"
#include "service_clients_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace core;
using namespace orchestration_testing;
using clients_testing::waitFor;
using desktop_testing::LogRecorder;
using State = ProcessingTracker::State;
using Progress = clients::ServiceClient::JobProgress;
using namespace std::chrono_literals;

namespace {

// The tracker's property signals in their order.
struct SignalOrder : QObject {
    // With `this` as context, the connections end with this object and the lambdas run in the
    // thread it lives in, so `names` needs no lock. Only signals emitted after construction are
    // recorded, so the place where a test creates it decides what the list contains.
    explicit SignalOrder(ProcessingTracker* tracker) {
        connect(tracker, &ProcessingTracker::progressValueChanged, this, [this] { names << "progressValue"; });
        connect(tracker, &ProcessingTracker::indeterminateChanged, this, [this] { names << "indeterminate"; });
        connect(tracker, &ProcessingTracker::resultChanged, this, [this] { names << "result"; });
        connect(tracker, &ProcessingTracker::messageChanged, this, [this] { names << "message"; });
        connect(tracker, &ProcessingTracker::stateChanged, this, [this] { names << "state"; });
    }
    QStringList names;
};

// One kind of tracker with its own client class.
struct Kind {
    const char* name;
    // Appears in the tracker's warnings, both when it refuses a source and when an abort finds no
    // client.
    const char* clientName;
    // The logging category by which the tests pick this tracker's messages out of the log.
    const char* category;
    QString runCall;  // what its stand-in records for run
    std::function<std::unique_ptr<ProcessingTracker>()> tracker;
    // Returns a raw pointer that the caller owns until setTrackingSource() accepts it. From then
    // on the tracker deletes the client.
    std::function<clients::ServiceClient*(Calls)> client;
};

std::vector<Kind> kinds() {
    daravowrapper::post::PostProcessingConfig post;
    post.inputFiles.roverLogFile = "/d/rover.obs";
    daravowrapper::stopngo::SngConfig sng;
    sng.inputFiles.solutionFile = "/d/rover.pos";
    daravowrapper::geotagging::GeoTaggingConfig geo;
    geo.imageDirPath = "/d/photos";
    ConversionJobConfig conversion;
    conversion.inputFile.filePath = "/d/log.ubx";
    conversion.conversionConfig.outputDirPath = "/d/rinex";
    return {
        {"PostProcessing", "PostProcessingClient", "PostProcessingTracker", "run /d/rover.obs",
         [post] { return std::make_unique<impl::PostProcessingTracker>(post); },
         [](Calls c) { return new PostProcessingStandIn(std::move(c)); }},
        {"StopAndGo", "StopAndGoClient", "StopAndGoTracker", "run /d/rover.pos",
         [sng] { return std::make_unique<impl::StopAndGoTracker>(sng); },
         [](Calls c) { return new StopAndGoStandIn(std::move(c)); }},
        {"Geotagging", "GeotaggingClient", "GeotaggingTracker", "run /d/photos",
         [geo] { return std::make_unique<impl::GeotaggingTracker>(geo); },
         [](Calls c) { return new GeotaggingStandIn(std::move(c)); }},
        {"Conversion", "RinexConverterClient", "ConversionTracker", "run /d/log.ubx /d/rinex",
         [conversion] { return std::make_unique<impl::ConversionTracker>(conversion); },
         [](Calls c) { return new ConversionStandIn(std::move(c)); }},
    };
}

// A post-processing tracker running on a stand-in client.
struct RunningPostProcessing {
    // Declared first because the client below is constructed with it. It also outlives the
    // tracker, so the calls recorded while the client is deleted can still be read.
    Calls calls = newCalls();
    std::unique_ptr<impl::PostProcessingTracker> tracker =
        std::make_unique<impl::PostProcessingTracker>(daravowrapper::post::PostProcessingConfig{});
    PostProcessingStandIn* client = new PostProcessingStandIn(calls);
    // After construction the job is Running, so a SignalOrder created later does not see that
    // first state change.
    RunningPostProcessing() {
        // A refused source is not taken over by the tracker, so it has to be deleted here.
        if (!tracker->setTrackingSource(client)) delete client;
    }
    // Ends the job as the service would, with the signal coming from a pool thread. The result is
    // captured by value, so it does not depend on this function's arguments still existing. The
    // tracker may react only later, so tests call waitEnded() before they check anything.
    void finish(daravowrapper::Status status, const QString& solution, const QString& events, const std::string& error) {
        clients::PostProcessingClient::PostProcResult result;
        result.type = status;
        result.value.solutionFile = solution;
        result.value.eventsFile = events;
        result.errorMsg = error;
        client->fromPool([result](clients::PostProcessingClient* c) { Q_EMIT c->finished(result); });
    }
    // False means the job did not end within five seconds. After true, `client` must not be used
    // any more, because the tracker deletes it at the end of the job.
    bool waitEnded() {
        return waitFor([this] { return tracker->hasEnded(); }, 5s);
    }
};

}  // namespace

TEST(ProcessingTracker, EveryTrackerStartsItsJobOnItsOwnClientOnly) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<ProcessingTracker> tracker = kind.tracker();
        EXPECT_EQ(tracker->state(), State::NotStarted);
        EXPECT_EQ(tracker->progressValue(), 0.0);
        EXPECT_FALSE(tracker->indeterminate());
        EXPECT_FALSE(tracker->result().isValid());
        EXPECT_TRUE(tracker->message().isEmpty());
        // Two calls must give the same object. A category created anew for each call would show up
        // as two addresses.
        EXPECT_EQ(&tracker->loggingCategory(), &tracker->loggingCategory());
        EXPECT_STREQ(tracker->loggingCategory().categoryName(), kind.category);

        // Another kind's client and a plain object are refused and not taken.
        const Calls otherCalls = newCalls();
        // A refused source stays the property of the test, so it is held in a unique_ptr. Were the
        // tracker to take it anyway, it would be deleted twice.
        std::unique_ptr<clients::ServiceClient> wrong;
        // The wrong client has to be of another kind: post-processing gets a stop-and-go client,
        // the other three get a post-processing client.
        if (std::string(kind.name) == "PostProcessing")
            wrong = std::make_unique<StopAndGoStandIn>(otherCalls);
        else
            wrong = std::make_unique<PostProcessingStandIn>(otherCalls);
        QObject plain;
        LogRecorder logs;
        EXPECT_FALSE(tracker->setTrackingSource(wrong.get()));
        EXPECT_FALSE(tracker->setTrackingSource(&plain));
        EXPECT_FALSE(tracker->setTrackingSource(nullptr));
        const QString refusal = QStringLiteral("This tracking source is not %1").arg(kind.clientName);
        // One warning for each of the three attempts: null is refused with the same text as an
        // object of the wrong class.
        EXPECT_EQ(logs.texts(QtWarningMsg, kind.category), (QStringList{refusal, refusal, refusal}));
        EXPECT_EQ(tracker->state(), State::NotStarted);
        // The refused client was neither run nor deleted. `wrong` is still alive here, so a
        // deletion could only have come from the tracker.
        EXPECT_TRUE(otherCalls->isEmpty());

        // Its own client: taken, run with the configuration, Running.
        const Calls calls = newCalls();
        clients::ServiceClient* client = kind.client(calls);
        // Connected before the source is set, so the list covers the start itself. The change to
        // Running is the only signal: starting touches neither progress nor message.
        SignalOrder order(tracker.get());
        ASSERT_TRUE(tracker->setTrackingSource(client));
        EXPECT_EQ(*calls, QStringList{kind.runCall});
        EXPECT_EQ(tracker->state(), State::Running);
        EXPECT_EQ(order.names, QStringList{"state"});

        // A second source while one is held: the geotagging tracker names the
        // held source first, the others the class of a wrong object.
        logs.clear();
        const Calls secondCalls = newCalls();
        // This client has the right class, so the source already held is the only reason left to
        // refuse it.
        std::unique_ptr<clients::ServiceClient> second(kind.client(secondCalls));
        EXPECT_FALSE(tracker->setTrackingSource(second.get()));
        EXPECT_FALSE(tracker->setTrackingSource(&plain));
        const QString held = QStringLiteral("A tracking source is already set");
        // The plain object fails both checks, so its warning shows which one runs first:
        // geotagging looks for a held source, the others look at the class.
        const QStringList expected = std::string(kind.name) == "Geotagging" ? QStringList{held, held}
                                                                              : QStringList{held, refusal};
        EXPECT_EQ(logs.texts(QtWarningMsg, kind.category), expected);

        // Deleting a running tracker aborts the job, then deletes the client.
        tracker->abort();
        EXPECT_EQ(tracker->state(), State::Running);
        tracker.reset();
        // The first "abort" comes from the explicit call, the second from the tracker's
        // destructor, which must stop the job before it deletes the client.
        EXPECT_EQ(*calls, (QStringList{kind.runCall, "abort", "abort", "deleted"}));
        EXPECT_TRUE(otherCalls->isEmpty());
        // Has to be checked inside the loop body, while `second` still exists, so that its own
        // deletion cannot add an entry.
        EXPECT_TRUE(secondCalls->isEmpty());
    }
}

// The four updates give seven signals. The first changes value, flag and message, and the second
// is identical and silent. The third changes all three again. The fourth repeats it, but NaN never
// equals NaN, so the value alone notifies once more.
TEST(ProcessingTracker, ProgressArrivesInOrderAndNotifiesOnlyChanges) {
    RunningPostProcessing job;
    SignalOrder order(job.tracker.get());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    job.client->fromPool([nan](clients::PostProcessingClient* c) {
        Q_EMIT c->progressUpdated({0.25, "processing : 2023/05/12 10:22:33 Q=2", true});
        Q_EMIT c->progressUpdated({0.25, "processing : 2023/05/12 10:22:33 Q=2", true});
        Q_EMIT c->progressUpdated({nan, "processing : 2023/05/12 10:22:34 Q=1", false});
        Q_EMIT c->progressUpdated({nan, "processing : 2023/05/12 10:22:34 Q=1", false});
    });
    ASSERT_TRUE(waitFor([&] { return order.names.size() >= 7; }, 5s)) << order.names.join(",").toStdString();
    // Waiting for seven signals would not notice an eighth, so late ones get a moment to arrive
    // before the exact comparison.
    clients_testing::settle(50ms);
    EXPECT_EQ(order.names, (QStringList{"progressValue", "indeterminate", "message", "progressValue",
                                        "indeterminate", "message", "progressValue"}));
    EXPECT_TRUE(std::isnan(job.tracker->progressValue()));
    // The text is shortened to the solution quality and the time of day: Q=1 becomes FIX, and the
    // date is dropped.
    EXPECT_EQ(job.tracker->message(), "FIX at 10:22:34");
}

// The same line goes through all four trackers. Post-processing turns Q=2 into FLOAT with the
// time; the others must pass the text on unchanged.
TEST(ProcessingTracker, OnlyThePostProcessingTrackerShortensProgressTexts) {
    const QString line = "processing : 2023/05/12 10:22:33 Q=2";
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<ProcessingTracker> tracker = kind.tracker();
        auto* client = kind.client(newCalls());
        ASSERT_TRUE(tracker->setTrackingSource(client));
        // Each client class is tried in turn and only the cast that fits yields a pointer, so
        // progressUpdated is emitted once. Waiting for the pool function to finish ensures it no
        // longer uses `client` when the tracker deletes it at the end of the iteration.
        QtConcurrent::run([client, line] {
            const Progress progress{0.5, line.toStdString(), false};
            if (auto* c = qobject_cast<clients::PostProcessingClient*>(client)) Q_EMIT c->progressUpdated(progress);
            if (auto* c = qobject_cast<clients::StopAndGoClient*>(client)) Q_EMIT c->progressUpdated(progress);
            if (auto* c = qobject_cast<clients::GeotaggingClient*>(client)) Q_EMIT c->progressUpdated(progress);
            if (auto* c = qobject_cast<clients::RinexConverterClient*>(client)) Q_EMIT c->progressUpdated(progress);
        }).waitForFinished();
        // The emission has finished, but the tracker may handle it later. The message starts empty
        // and is set after the progress value, so once it has text the value can be checked too.
        ASSERT_TRUE(waitFor([&] { return !tracker->message().isEmpty(); }, 5s));
        EXPECT_EQ(tracker->message(), std::string(kind.name) == "PostProcessing" ? "FLOAT at 10:22:33" : line);
        EXPECT_EQ(tracker->progressValue(), 0.5);
    }
}

TEST(ProcessingTracker, PostProcessingResults) {
    struct Row {
        const char* name;
        daravowrapper::Status status;
        QString solution, events;
        // Also the expected message of the tracker; an empty text means that no message signal is
        // expected.
        std::string error;
        State state;
        QVariantList result;
        QStringList warnings;  // tracker's, then the status mapping's
        QStringList criticals;
    };
    // The result depends on the solution path: without one the list is empty, even if there is an
    // events file. Status 7 is no known value, which leads to Failed with two warnings, and its
    // error text is kept.
    const Row rows[] = {
        {"Ok", daravowrapper::Status::Ok, "/o/r.pos", "/o/r_events.pos", "", State::Finished,
         QVariantList{"/o/r.pos", "/o/r_events.pos"}, {}, {}},
        // No events: the result is the solution alone (an empty path would
        // open an empty plot tab).
        {"OkWithoutEvents", daravowrapper::Status::Ok, "/o/r.pos", "", "", State::Finished,
         QVariantList{"/o/r.pos"}, {}, {}},
        {"OkWithoutSolution", daravowrapper::Status::Ok, "", "/o/r_events.pos", "", State::Finished, QVariantList{},
         {}, {}},
        {"Error", daravowrapper::Status::Error, "", "", "One or more files do not exist: /d/x.obs", State::Failed,
         QVariantList{}, {}, {"One or more files do not exist: /d/x.obs"}},
        {"Abort", daravowrapper::Status::Abort, "", "", "", State::Aborted, QVariantList{}, {}, {}},
        {"UnknownStatus", static_cast<daravowrapper::Status>(7), "", "", "strange", State::Failed, QVariantList{},
         {"Unknown daravowrapper::Status{7}", "Failed to map Status to State. Falling back to Failed"}, {"strange"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunningPostProcessing job;
        SignalOrder order(job.tracker.get());
        LogRecorder logs;
        job.finish(row.status, row.solution, row.events, row.error);
        ASSERT_TRUE(job.waitEnded());
        EXPECT_EQ(job.tracker->state(), row.state);
        // An empty list is still a valid QVariant and so differs from the invalid one a tracker
        // starts with. That is why a result signal is expected in every row, failures and aborts
        // included.
        EXPECT_EQ(job.tracker->result(), QVariant(row.result));
        EXPECT_EQ(job.tracker->message(), QString::fromStdString(row.error));
        QStringList expectedOrder{"result"};
        if (!row.error.empty()) expectedOrder << "message";
        // The state comes last, so a slot connected to stateChanged can already read the final
        // result and message.
        expectedOrder << "state";
        EXPECT_EQ(order.names, expectedOrder);
        // The two categories are read separately and joined, so the expected order is the
        // mapping's warning before the tracker's, whatever the order in time.
        EXPECT_EQ(logs.texts(QtWarningMsg, "DARAvoWrapperUtils") + logs.texts(QtWarningMsg, "PostProcessingTracker"),
                  row.warnings);
        EXPECT_EQ(logs.texts(QtCriticalMsg, "PostProcessingTracker"), row.criticals);
        // Each ending writes one info line, whatever the outcome; only the number is checked here.
        EXPECT_EQ(logs.texts(QtInfoMsg, "PostProcessingTracker").size(), 1);
        // The client is gone: its service is shut down.
        EXPECT_EQ(job.calls->last(), "deleted");
    }
}

TEST(ProcessingTracker, StopAndGoAndConversionResults) {
    {
        const Calls calls = newCalls();
        // An empty configuration is enough, since only the handling of the result is under test.
        impl::StopAndGoTracker tracker(daravowrapper::stopngo::SngConfig{});
        auto* client = new StopAndGoStandIn(calls);
        ASSERT_TRUE(tracker.setTrackingSource(client));
        // Created after the source is set, so the change to Running is not in the list.
        SignalOrder order(&tracker);
        client->fromPool([](clients::StopAndGoClient* c) {
            Q_EMIT c->finished({daravowrapper::Status::Ok, "/p/points_corrected.csv", ""});
        });
        ASSERT_TRUE(waitFor([&] { return tracker.hasEnded(); }, 5s));
        EXPECT_EQ(tracker.state(), State::Finished);
        // The result is a plain string here, while post-processing gives a list even for a single
        // file. Code that reads result() has to know the kind of tracker.
        EXPECT_EQ(tracker.result(), QVariant(QString("/p/points_corrected.csv")));
        EXPECT_EQ(order.names, (QStringList{"result", "state"}));
        EXPECT_EQ(calls->last(), "deleted");
    }
    {
        const Calls calls = newCalls();
        impl::ConversionTracker tracker(ConversionJobConfig{});
        auto* client = new ConversionStandIn(calls);
        ASSERT_TRUE(tracker.setTrackingSource(client));
        LogRecorder logs;
        client->fromPool([](clients::RinexConverterClient* c) {
            Q_EMIT c->finished({daravowrapper::Status::Ok, QStringList{"a.23O", "a.23P"}, ""});
        });
        ASSERT_TRUE(waitFor([&] { return tracker.hasEnded(); }, 5s));
        EXPECT_EQ(tracker.state(), State::Finished);
        // All converted files are handed on as one string list, in the order the client reported
        // them.
        EXPECT_EQ(tracker.result(), QVariant(QStringList{"a.23O", "a.23P"}));
        EXPECT_EQ(logs.texts(QtInfoMsg, "ConversionTracker"),
                  QStringList{"Conversion finished: \"[Result = type:1, value:(a.23O, a.23P), errorMsg:]\""});
    }
}

TEST(ProcessingTracker, GeotaggingResultCodes) {
    // The code picks the state: 1 is Finished, 2 is Aborted, anything else is Failed. Codes 3 to 8
    // put a fixed text before the service's own, even when that is empty, as with code 4. Codes 0
    // and 9 have no such text, so the service's words stand alone.
    struct Row {
        int code;
        std::string errorMessage;
        State state;
        QString message;
    };
    // For code 1 the counts are parsed and put into new words. "Tagged 4 of 6 images" becomes "4
    // of 6 photos were tagged", and equal counts, 3 of 3, become "All 3 photos". The wording also
    // follows the number of names whose XMP cannot be read: one gives "its", two give "their".
    const Row rows[] = {
        {1, "", State::Finished, ""},
        {1, "Tagged 4 of 6 images", State::Finished, "4 of 6 photos were tagged; the others could not be (see the log)."},
        // The photos skipped, each on a line of its own with its reason,
        // follow as the service names them.
        {1, "Tagged 3 of 4 images\nskipped p3.jpg: its EXIF block has no room for the GPS fields (64 kB limit)",
         State::Finished,
         "3 of 4 photos were tagged. The others could not be tagged:\nskipped p3.jpg: its EXIF block has no room for "
         "the GPS fields (64 kB limit)"},
        {1, "Tagged 2 of 4 images; 1 in EXIF only, their XMP cannot be read: a.jpg\nskipped b.jpg: one\nskipped c.jpg: two",
         State::Finished,
         "2 of 4 photos were tagged. The XMP metadata of a.jpg could not be read: only its EXIF GPS position was "
         "written (its drone position tags were overwritten to match). The others could not be tagged:\nskipped "
         "b.jpg: one\nskipped c.jpg: two"},
        {1, "Tagged 3 of 3 images; 1 in EXIF only, their XMP cannot be read: DJI_0007.JPG", State::Finished,
         "All 3 photos were tagged. The XMP metadata of DJI_0007.JPG could not be read: only its EXIF GPS position was "
         "written (its drone position tags were overwritten to match)."},
        {1, "Tagged 2 of 3 images; 2 in EXIF only, their XMP cannot be read: a.jpg, b.jpg", State::Finished,
         "2 of 3 photos were tagged; the others could not be (see the log). The XMP metadata of a.jpg, b.jpg could "
         "not be read: only their EXIF GPS positions were written (their drone position tags were overwritten to "
         "match)."},
        {2, "", State::Aborted, ""},
        {3, "/d/photos", State::Failed, "No file or directory found: /d/photos"},
        {4, "", State::Failed, "No images found in directory: "},
        {5, "12,10", State::Failed, "Events and images number mismatch: 12,10"},
        {6, "x.jpg", State::Failed, "Image copy failed: x.jpg"},
        {7, "y.jpg", State::Failed, "ImageTaggingFailed: y.jpg"},
        {8, "no db", State::Failed, "Failed to setup magic library: no db"},
        {0, "odd \"code\"", State::Failed, "odd \"code\""},
        {9, "later code", State::Failed, "later code"},
    };
    for (const Row& row : rows) {
        // Several rows share code 1, so the trace alone does not identify the row; the compared
        // messages do.
        SCOPED_TRACE(row.code);
        const Calls calls = newCalls();
        impl::GeotaggingTracker tracker(daravowrapper::geotagging::GeoTaggingConfig{});
        auto* client = new GeotaggingStandIn(calls);
        ASSERT_TRUE(tracker.setTrackingSource(client));
        SignalOrder order(&tracker);
        LogRecorder logs;
        const clients::GeotaggingClient::GeotaggingResult result{row.code, row.errorMessage};
        client->fromPool([result](clients::GeotaggingClient* c) {
            // This progress text makes the message non-empty before the job ends. The final
            // message therefore differs from it in every row, even where it is empty, and a second
            // message signal is certain.
            Q_EMIT c->progressUpdated({0.5, "Tagging 3 of 6", false});
            Q_EMIT c->finished(result);
        });
        ASSERT_TRUE(waitFor([&] { return tracker.hasEnded(); }, 5s));
        EXPECT_EQ(tracker.state(), row.state);
        EXPECT_EQ(tracker.message(), row.message);
        // A finished job can carry a message about photos that were left out, yet failure() has to
        // stay empty for it. Only a Failed state repeats the message there.
        EXPECT_EQ(tracker.failure(), row.state == State::Failed ? row.message : QString());
        // Geotagging sets no result at all, unlike post-processing, which sets at least an empty
        // list.
        EXPECT_FALSE(tracker.result().isValid());
        // The state changes before the message.
        EXPECT_EQ(order.names.mid(0, 4), (QStringList{"progressValue", "message", "state", "message"}));
        QStringList criticals;
        if (row.state == State::Failed) {
            // The log holds the message in quotes with inner quotes escaped, so odd "code" is
            // expected as "odd \"code\"". A copy is changed because replace() works in place and
            // the row is const.
            QString quoted = row.message;
            criticals << "\"" + quoted.replace("\"", "\\\"") + "\"";
        }
        EXPECT_EQ(logs.texts(QtCriticalMsg, "GeotaggingTracker"), criticals);
        EXPECT_EQ(calls->last(), "deleted");
    }
}

// An error from the client is only logged: the message stays empty and no result is set, so the
// state is the single signal. This differs from a finished signal with status Error, which fills
// in both.
TEST(ProcessingTracker, ClientErrorsFailTheJobInEveryState) {
    RunningPostProcessing job;
    SignalOrder order(job.tracker.get());
    LogRecorder logs;
    job.client->fromPool([](clients::PostProcessingClient* c) {
        Q_EMIT c->errorOccurred("UNAVAILABLE: Socket closed");
    });
    ASSERT_TRUE(job.waitEnded());
    EXPECT_EQ(job.tracker->state(), State::Failed);
    EXPECT_EQ(logs.texts(QtCriticalMsg, "PostProcessingTracker"), QStringList{"UNAVAILABLE: Socket closed"});
    EXPECT_TRUE(job.tracker->message().isEmpty());
    EXPECT_EQ(order.names, QStringList{"state"});
    EXPECT_EQ(job.calls->last(), "deleted");

    // A failure after a result still turns the job Failed.
    RunningPostProcessing finished;
    finished.finish(daravowrapper::Status::Ok, "/o/r.pos", "", "");
    ASSERT_TRUE(finished.waitEnded());
    EXPECT_EQ(finished.tracker->state(), State::Finished);
    // Called on the tracker directly, because its client is deleted once the job has ended and can
    // no longer emit an error.
    finished.tracker->fail("DEADLINE_EXCEEDED");
    EXPECT_EQ(finished.tracker->state(), State::Failed);
}

// Without its service yet, abort ends the job at once and the service that
// comes later is refused; after the end abort only warns.
TEST(ProcessingTracker, AbortBeforeTheServiceEndsTheJob) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<ProcessingTracker> tracker = kind.tracker();
        LogRecorder logs;
        tracker->abort();
        EXPECT_EQ(tracker->state(), State::Aborted);
        // Aborting a job that has no client yet is a normal case and must not warn, in contrast to
        // the second abort below.
        EXPECT_TRUE(logs.texts(QtWarningMsg, kind.category).isEmpty());

        const Calls calls = newCalls();
        // The late client has the right class, so the ended job is the only reason to refuse it.
        // It is never run and stays with the test, which deletes it.
        std::unique_ptr<clients::ServiceClient> late(kind.client(calls));
        EXPECT_FALSE(tracker->setTrackingSource(late.get()));
        EXPECT_EQ(logs.texts(QtWarningMsg, kind.category),
                  QStringList{"The job has ended: it takes no tracking source"});
        // Checked while `late` is still alive, so an entry could only come from the tracker
        // running, aborting or deleting the client.
        EXPECT_TRUE(calls->isEmpty());

        // Drops the refusal logged above, so that the next comparison sees the second abort's
        // warning alone.
        logs.clear();
        tracker->abort();
        // There is still no client to pass the abort to, so the warning names the class that was
        // expected. The state must stay as it is.
        EXPECT_EQ(logs.texts(QtWarningMsg, kind.category),
                  QStringList{QStringLiteral("Failed to cast client to %1").arg(kind.clientName)});
        EXPECT_EQ(tracker->state(), State::Aborted);
    }
}
