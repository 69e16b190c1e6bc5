// The factory client against the real spawnery on loopback: answers with
// their ids, a refused request and the requests after it, and the factory's
// end when the client goes.
#include "clients/impl/clients_factory_impl.h"
#include "clients/spawnery_client.h"
#include "desktop_test_support.h"
#include "service_clients_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace clients;
using namespace clients_testing;
using desktop_testing::LogRecorder;
using Type = ServiceId::ServiceType;

namespace {

// The factory client's answers, received in the test's thread.
struct Answers : QObject {
    explicit Answers(SpawneryClient* client) {
        connect(client, &SpawneryClient::finished, this, [this](const QString& channel, const ServiceId& id) {
            finished.append({channel, id});
        });
        connect(client, &SpawneryClient::errorOccurred, this, [this](const ServiceId& id) { errors.append(id); });
    }
    int count() const { return finished.size() + errors.size(); }
    // Counts refusals and successes together since construction, so a later wait has to include
    // the answers already received. It is met by n or more, which is why the tests check the exact
    // sizes afterwards.
    bool waitCount(int n) { return waitFor([&] { return count() >= n; }, 30s); }

    QList<QPair<QString, ServiceId>> finished;
    QList<ServiceId> errors;
};

struct Factory {
    // Declared before the client: the address exists when the constructor body reads it, and at
    // the end the client is destroyed before the factory's run.
    SpawneryRun spawnery{ServiceTable{{"stop-and-go", VEXAL_HALTWISE}}};
    std::unique_ptr<SpawneryClient> client;
    Factory() {
        // Without an address the client stays null, which START_FACTORY turns into a failed test.
        if (!spawnery.address.isEmpty()) client = impl::ClientsFactoryImpl().createSpawneryClient(spawnery.address);
    }
    ServiceSpecification request(int id, Type type) const {
        return {{id, type}, QString::fromStdString(spawnery.dir.file("service_" + std::to_string(id) + ".log"))};
    }
};

// A macro, since the ASSERT lines have to return from the test body itself, and `f` has to live in
// that body's scope.
#define START_FACTORY(f)                                                        \
    Factory f;                                                                  \
    ASSERT_FALSE(f.spawnery.address.isEmpty()) << f.spawnery.program->output(); \
    ASSERT_NE(f.client, nullptr)

}  // namespace

TEST(SpawneryClient, TwoRequestsAreAnsweredWithTheirIdsAndTheFactoryEndsWithTheClient) {
    START_FACTORY(f);
    // Connected before the first request, so no answer can arrive unseen.
    Answers answers(f.client.get());
    LogRecorder logs;
    f.client->createService(f.request(1, Type::StopAndGo));
    f.client->createService(f.request(2, Type::StopAndGo));
    ASSERT_TRUE(answers.waitCount(2)) << f.spawnery.program->output();
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(answers.finished.size(), 2);
    EXPECT_TRUE(answers.errors.isEmpty());
    // Collected as a set: the two answers may arrive in either order.
    QSet<int> ids;
    for (const auto& [channel, id] : answers.finished) {
        ids.insert(id.uniqueId);
        EXPECT_EQ(id.type, Type::StopAndGo);
        EXPECT_TRUE(QRegularExpression("^localhost:[1-9][0-9]*$").match(channel).hasMatch()) << channel.toStdString();
        // A service listens there.
        EXPECT_TRUE(waitForConnected(makeInsecureChannel(channel), kConnectionLimitMs)) << channel.toStdString();
    }
    EXPECT_EQ(ids, (QSet<int>{1, 2}));
    // Two channels mean two services, not one answered twice.
    EXPECT_NE(answers.finished[0].first, answers.finished[1].first);
    const QStringList infos = logs.texts(QtInfoMsg, "SpawneryClient");
    EXPECT_TRUE(infos.contains("Successfully created a service [ServiceId = uniqueId:1, type:StopAndGo]")) << infos.join("\n").toStdString();

    // Taken while the factory still runs; after its exit its pid no longer leads to the services
    // it started.
    const std::set<int> children = childrenOf(f.spawnery.program->pid());
    EXPECT_EQ(children.size(), 2u);
    // Ends the client alone. `f.spawnery` stays alive, so the exit code and the end of both
    // services can still be observed.
    f.client.reset();
    EXPECT_EQ(f.spawnery.program->waitExit(15s), 0);
    EXPECT_TRUE(allGone(children, 5s));
}

TEST(SpawneryClient, ARefusedRequestIsReportedAndLaterRequestsAreAnswered) {
    START_FACTORY(f);
    Answers answers(f.client.get());
    LogRecorder logs;
    // The type 7 goes out as UNKNOWN, which the factory refuses.
    f.client->createService(f.request(1, static_cast<Type>(7)));
    ASSERT_TRUE(answers.waitCount(1));
    ASSERT_EQ(answers.errors.size(), 1);
    EXPECT_EQ(answers.errors[0].uniqueId, 1);
    // The value 7 leaves the type blank in the client's text, while the factory's part quotes the
    // 0 it received.
    EXPECT_EQ(logs.texts(QtWarningMsg, "SpawneryClient"),
              QStringList{"An error occurred while creating a service [ServiceId = uniqueId:1, type:]: "
                          "Unknown service type '0'"});

    f.client->createService(f.request(2, Type::StopAndGo));
    // Two in total: the refusal of request 1 and the answer to request 2.
    ASSERT_TRUE(answers.waitCount(2));
    ASSERT_EQ(answers.finished.size(), 1);
    EXPECT_EQ(answers.finished[0].second.uniqueId, 2);

    // A refusal that arrives while another answer is still due does not
    // leave that answer unread.
    f.client->createService(f.request(3, static_cast<Type>(7)));
    f.client->createService(f.request(4, Type::StopAndGo));
    // Requests 3 and 4 bring the total from 2 to 4, in whichever order they are answered.
    ASSERT_TRUE(answers.waitCount(4)) << "answers: " << answers.count();
    EXPECT_EQ(answers.errors.size(), 2);
    ASSERT_EQ(answers.finished.size(), 2);
    // Index 0 still holds request 2, so request 4 is the second success.
    EXPECT_EQ(answers.finished[1].second.uniqueId, 4);
}

TEST(SpawneryClient, AClientThatMadeNoRequestStillStopsTheFactory) {
    START_FACTORY(f);
    f.client.reset();
    EXPECT_EQ(f.spawnery.program->waitExit(15s), 0);
    // The log line ties the exit to a Shutdown call, which the exit code alone would not show.
    EXPECT_TRUE(logContains(f.spawnery.log, "Shutdown() called"));
}
