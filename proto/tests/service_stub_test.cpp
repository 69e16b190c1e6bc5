// Generated server base and client stub talking to each other in-process:
// a streaming Run, a unary Result, and the UNIMPLEMENTED default of a
// handler left alone.

#include <gtest/gtest.h>

#include <grpcpp/grpcpp.h>

#include <memory>
#include <vector>

#include "geotagging.grpc.pb.h"
#include "post_processing.grpc.pb.h"
#include "spawnery_api.grpc.pb.h"

namespace {

using grpc::ServerContext;
using vexalstudio::Status;

// Streams two progress reports and an OK result; answers Result with fixed
// paths; Abort and Shutdown keep the generated defaults.
class FakePostProcessing final : public vexalstudio::PostProcessing::Service {
public:
    grpc::Status Run(ServerContext*, const vexalstudio::PostProcessingRequest* request,
                     grpc::ServerWriter<Status>* writer) override {
        // Kept in a member so the test can see what reached the handler. It is written on a server
        // thread and read only after Finish() has returned, when this handler is over.
        rover = request->input_files().rover_log_file();
        for (double v : {0.5, 1.0}) {
            Status s;
            s.mutable_progress()->set_value(v);
            s.mutable_progress()->set_message("step");
            writer->Write(s);
        }
        // OK is the number 0, the default, so mutable_result() is what selects the result branch;
        // the value alone would leave no mark on the wire.
        Status done;
        done.mutable_result()->set_value(vexalstudio::Status_Result::OK);
        writer->Write(done);
        return grpc::Status::OK;
    }
    grpc::Status Result(ServerContext*, const google::protobuf::Empty*,
                        vexalstudio::PostProcessingResult* out) override {
        out->set_solution_file("/r/rover.pos");
        out->set_event_timestamps_file("/r/rover_events.pos");
        return grpc::Status::OK;
    }
    std::string rover;
};

TEST(ServiceStubs, ClientAndServerSidesOfTheGeneratedCodeWorkTogether) {
    // RegisterService() keeps only pointers, so the three services are declared ahead of the
    // server and outlive it.
    FakePostProcessing post;
    vexalstudio::Geotagging::Service geotagging;  // every handler left at its default
    vexalstudio::Spawnery::Service spawnery;
    // No listening port is added: the server is reached only through the in-process channel taken
    // from it below.
    grpc::ServerBuilder builder;
    builder.RegisterService(&post);
    builder.RegisterService(&geotagging);
    builder.RegisterService(&spawnery);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    ASSERT_NE(server, nullptr);
    auto channel = server->InProcessChannel(grpc::ChannelArguments());

    auto stub = vexalstudio::PostProcessing::NewStub(channel);
    vexalstudio::PostProcessingRequest request;
    request.mutable_input_files()->set_rover_log_file("/data/rover.obs");
    {
        // A ClientContext serves a single call, hence a new one in each block.
        grpc::ClientContext ctx;
        auto reader = stub->Run(&ctx, request);
        std::vector<Status> stream;
        // Read() refills this one object for each message, so the loop stores copies. It returns
        // false once the stream has ended, and then Finish() gives the handler's status.
        Status s;
        while (reader->Read(&s)) stream.push_back(s);
        EXPECT_TRUE(reader->Finish().ok());
        // Fatal, because the checks below index the vector: two progress reports and one result
        // make 3.
        ASSERT_EQ(stream.size(), 3u);
        EXPECT_EQ(stream[0].progress().value(), 0.5);
        EXPECT_EQ(stream[1].progress().message(), "step");
        // The branch is checked as well as the value, because result().value() would read OK, the
        // default, from a progress message too.
        EXPECT_EQ(stream[2].Status_case(), Status::kResult);
        EXPECT_EQ(stream[2].result().value(), vexalstudio::Status_Result::OK);
    }
    EXPECT_EQ(post.rover, "/data/rover.obs");
    {
        grpc::ClientContext ctx;
        google::protobuf::Empty empty;
        vexalstudio::PostProcessingResult result;
        ASSERT_TRUE(stub->Result(&ctx, empty, &result).ok());
        EXPECT_EQ(result.solution_file(), "/r/rover.pos");
        EXPECT_EQ(result.event_timestamps_file(), "/r/rover_events.pos");
    }

    // Handlers that are not overridden answer UNIMPLEMENTED with no text.
    google::protobuf::Empty empty;
    google::protobuf::Empty reply;
    {
        grpc::ClientContext ctx;
        grpc::Status st = stub->Abort(&ctx, empty, &reply);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::UNIMPLEMENTED);
        EXPECT_EQ(st.error_message(), "");
    }
    {
        grpc::ClientContext ctx;
        vexalstudio::ServiceSpecification spec;
        spec.set_service_type(vexalstudio::ServiceSpecification::GEOTAGGING);
        vexalstudio::ServerAddress address;
        // The temporary stub may go at the end of this statement, since the unary call blocks
        // until its status is in.
        grpc::Status st =
            vexalstudio::Spawnery::NewStub(channel)->CreateService(&ctx, spec, &address);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::UNIMPLEMENTED);
        EXPECT_EQ(st.error_message(), "");
    }
    {
        grpc::ClientContext ctx;
        auto reader = vexalstudio::Geotagging::NewStub(channel)->Run(
            &ctx, vexalstudio::GeotaggingRequest());
        vexalstudio::GeotaggingStatus s;
        // A refused stream looks like an empty one to Read(); the UNIMPLEMENTED code arrives only
        // through Finish().
        EXPECT_FALSE(reader->Read(&s));
        grpc::Status st = reader->Finish();
        EXPECT_EQ(st.error_code(), grpc::StatusCode::UNIMPLEMENTED);
        EXPECT_EQ(st.error_message(), "");
    }

    // Shutdown() waits for calls still running; each call above has already delivered its status.
    server->Shutdown();
}

}  // namespace
