// Byte encodings of the generated message classes, read back independently
// with the stock protoc --decode_raw, plus the proto3 rules that peers rely
// on: strict UTF-8, open enums, preserved unknown fields, oneofs, Any.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include "common_options.pb.h"
#include "converter.pb.h"
#include "geotagging.pb.h"
#include "post_processing.pb.h"
#include "spawnery_api.pb.h"
#include "status.pb.h"
#include "stop_and_go.pb.h"
#include "test_data.h"

// POSIX leaves this declaration to the program; it hands the child protoc the same environment as
// the test.
extern char** environ;

namespace {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using vexalstudio::Status;

// The exit code starts at -1, so a record returned early, before any child has run, cannot pass
// for a successful run.
struct ProcessResult {
    int exit_code = -1;
    std::string out;
};

// Runs "protoc --decode_raw" with `bytes` on standard input (argument vector,
// no shell) and returns its exit code and standard output.
ProcessResult decode_raw(const std::string& bytes) {
    vexal::testing::TempDir dir;
    const std::string in_path = dir.file("in.bin");
    const std::string out_path = dir.file("out.txt");
    {
        // Input and output go through files instead of pipes, so the parent can simply wait for
        // the child: no full pipe can block either side.
        int fd = ::open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        if (fd < 0) return {};
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The two opens happen in the child, as descriptors 0 and 1. Standard error is not redirected,
    // so complaints from protoc show up in the test's own output.
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv needs writable char pointers, so the path and the flag live in named strings, which
    // must stay alive until posix_spawn() has returned.
    std::string protoc = VEXAL_PROTOC;
    std::string flag = "--decode_raw";
    char* argv[] = {protoc.data(), flag.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn() returns the error number itself and takes the path as given, without a search
    // through PATH.
    int rc = posix_spawn(&pid, protoc.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << protoc;
    // Going on without a child would call waitpid() with pid 0, which waits for any child of the
    // process group instead of this one.
    if (rc != 0) return {};
    // The output file is read only after the wait, when protoc has ended and its text is complete.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProcessResult result;
    // A child killed by a signal has no exit code; it is reported as -1, so it cannot be taken for
    // a success with 0.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = vexal::testing::read_file(out_path);
    return result;
}

// Collects the messages that the protobuf library logs while alive.
class LogCapture {
public:
    // SetLogHandler() takes a plain function pointer, which cannot carry an object, so the lines
    // are static and shared by all captures. Each new capture empties them first; a second one
    // created while another is alive would wipe what the first has gathered.
    LogCapture() {
        std::lock_guard<std::mutex> lock(mutex());
        lines() = {};
        previous_ = google::protobuf::SetLogHandler(&LogCapture::handle);
    }
    // Puts back the handler found at construction, so captures must end in the reverse order of
    // their creation.
    ~LogCapture() { google::protobuf::SetLogHandler(previous_); }
    // Joins the lines under the lock and returns a copy, so a message logged meanwhile cannot
    // change the text being searched.
    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex());
        std::string all;
        for (const auto& l : lines()) all += l + "\n";
        return all;
    }

private:
    // The mutex and the lines are function-local statics, created on first use and shared by the
    // static handler and the objects.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    // Keeps the message text and drops level, source file and line; messages of every level passed
    // to the handler are collected.
    static void handle(google::protobuf::LogLevel, const char*, int, const std::string& msg) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(msg);
    }
    google::protobuf::LogHandler* previous_ = nullptr;
};

// Builds the string from a range, so zero bytes count like any other: bytes({0x0A, 0x00}) has
// length 2, where a C string literal would end at the zero.
std::string bytes(std::initializer_list<unsigned char> b) {
    return std::string(b.begin(), b.end());
}

// One row of the encoding table. `build` makes a new message on each call and returns it as the
// base class, so rows of different message types fit in one vector.
struct EncodingCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    std::string wire;     // expected encoding
    std::string decoded;  // what protoc --decode_raw prints for it
};

// The expected bytes are written by hand. A tag byte is the field number times 8 plus the wire
// type: 0x0A is field 1 with a length and content (type 2), 0x08 is field 1 as a varint (type 0),
// and 0x11 is field 2 as eight fixed bytes (type 1). New rows need both the bytes and the text
// that decode_raw prints.
std::vector<EncodingCase> encoding_cases() {
    using namespace vexalstudio;
    std::vector<EncodingCase> cases;
    // OK is 0 and therefore not written, but the chosen branch is: tag 0x0A and length 0. Without
    // those two bytes the message would equal the empty Status of the next row.
    cases.push_back({"Status result OK, empty message (empty sub-message still written)",
                     [] {
                         auto m = std::make_unique<Status>();
                         m->mutable_result()->set_value(Status_Result::OK);
                         return m;
                     },
                     bytes({0x0A, 0x00}), "1: \"\"\n"});
    cases.push_back({"empty Status", [] { return std::make_unique<Status>(); }, "", ""});
    // The length 0x08 covers the sub-message: 2 bytes for the value, 2 for the tag and length of
    // the text, and 4 for "boom".
    cases.push_back({"Status result ERROR with text",
                     [] {
                         auto m = std::make_unique<Status>();
                         m->mutable_result()->set_value(Status_Result::ERROR);
                         m->mutable_result()->set_error_message("boom");
                         return m;
                     },
                     bytes({0x0A, 0x08, 0x08, 0x01, 0x12, 0x04}) + "boom",
                     "1 {\n  1: 1\n  2: \"boom\"\n}\n"});
    // The length 0x14 is 20: 9 bytes for the double with its tag, 9 for "Reading" with tag and
    // length, 2 for the flag. The double is stored low byte first, so 0x3FE0000000000000 ends in
    // E0 3F.
    cases.push_back({"Status progress 0.5, text, indeterminate",
                     [] {
                         auto m = std::make_unique<Status>();
                         m->mutable_progress()->set_value(0.5);
                         m->mutable_progress()->set_message("Reading");
                         m->mutable_progress()->set_indeterminate(true);
                         return m;
                     },
                     bytes({0x12, 0x14, 0x09, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0x12, 0x07}) +
                         "Reading" + bytes({0x18, 0x01}),
                     "2 {\n  1: 0x3fe0000000000000\n  2: \"Reading\"\n  3: 1\n}\n"});
    // Timestamps with 0 seconds have no content, yet each is written as a tag and length 0. That
    // keeps a bound set to zero distinct from a bound that was not set.
    cases.push_back({"LogCropOptions with both bounds off and 1 s interval",
                     [] {
                         auto m = std::make_unique<LogCropOptions>();
                         m->mutable_start_time()->set_seconds(0);
                         m->mutable_end_time()->set_seconds(0);
                         m->set_time_interval(1.0);
                         return m;
                     },
                     bytes({0x0A, 0x00, 0x12, 0x00, 0x19, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
                     "1: \"\"\n2: \"\"\n3: 0x3ff0000000000000\n"});
    // The type is 20 characters, inner spaces included, which gives the length 0x14; shortening
    // the run of spaces would change that byte.
    cases.push_back({"AntennaParams type and height",
                     [] {
                         auto m = std::make_unique<AntennaParams>();
                         m->set_type("TRM55971.00     NONE");
                         m->set_height(1.5);
                         return m;
                     },
                     bytes({0x0A, 0x14}) + "TRM55971.00     NONE" +
                         bytes({0x11, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}),
                     "1: \"TRM55971.00     NONE\"\n2: 0x3ff8000000000000\n"});
    cases.push_back({"ServiceSpecification for a post-processing service",
                     [] {
                         auto m = std::make_unique<ServiceSpecification>();
                         m->set_service_type(ServiceSpecification::POST_PROCESSING);
                         return m;
                     },
                     bytes({0x08, 0x02}), "1: 2\n"});
    // 5000 needs two varint bytes, low seven bits first: 5000 = 39 * 128 + 8, so 8 with the
    // continuation bit gives 0x88, then 39 gives 0x27.
    cases.push_back({"ServerAddress localhost:5000",
                     [] {
                         auto m = std::make_unique<ServerAddress>();
                         m->set_host("localhost");
                         m->set_port(5000);
                         return m;
                     },
                     bytes({0x0A, 0x09}) + "localhost" + bytes({0x10, 0x88, 0x27}),
                     "1: \"localhost\"\n2: 5000\n"});
    // 63 is below 128 and so fits in the single byte 0x3F.
    cases.push_back({"RinexOptions V303 with systems 63",
                     [] {
                         auto m = std::make_unique<ConversionRequest_ConversionConfig_RinexOptions>();
                         m->set_version(ConversionRequest_ConversionConfig_RinexOptions::V303);
                         m->set_nav_systems(63);
                         return m;
                     },
                     bytes({0x08, 0x06, 0x10, 0x3F}), "1: 6\n2: 63\n"});
    // V210 is the number 0 and vanishes from the bytes, while an element of a repeated field is
    // written even when empty: tag 0x1A and length 0.
    cases.push_back({"RinexOptions V210 (not written) with one empty excluded satellite",
                     [] {
                         auto m = std::make_unique<ConversionRequest_ConversionConfig_RinexOptions>();
                         m->set_version(ConversionRequest_ConversionConfig_RinexOptions::V210);
                         m->add_excluded_satellites("");
                         return m;
                     },
                     bytes({0x1A, 0x00}), "3: \"\"\n"});
    // The setters run from field 9 down to field 1, and the bytes still come out in ascending
    // order. Fields 4 to 7 are empty sub-messages, two bytes each; field 8 has length 3 for the
    // tag, the length and the letter of its name.
    cases.push_back({"RinexOptions fields in number order",
                     [] {
                         auto m = std::make_unique<ConversionRequest_ConversionConfig_RinexOptions>();
                         m->set_interpolate_time(true);
                         m->mutable_marker_info()->set_name("M");
                         m->mutable_rtcm_start_date()->set_seconds(0);
                         m->mutable_receiver_params();
                         m->mutable_ant_params();
                         m->mutable_crop_options();
                         m->add_excluded_satellites("R26");
                         m->set_nav_systems(1);
                         m->set_version(ConversionRequest_ConversionConfig_RinexOptions::V211);
                         return m;
                     },
                     bytes({0x08, 0x01, 0x10, 0x01, 0x1A, 0x03}) + "R26" +
                         bytes({0x22, 0x00, 0x2A, 0x00, 0x32, 0x00, 0x3A, 0x00, 0x42, 0x03, 0x0A,
                                0x01}) +
                         "M" + bytes({0x48, 0x01}),
                     "1: 1\n2: 1\n3: \"R26\"\n4: \"\"\n5: \"\"\n6: \"\"\n7: \"\"\n"
                     "8 {\n  1: \"M\"\n}\n9: 1\n"});
    // The byte 0x12 plays two parts here: after 0x08 it is the value 18 of RINEX, and then it is
    // the tag of field 2, once outside and once inside conv_config.
    cases.push_back({"ConversionRequest input file config",
                     [] {
                         auto m = std::make_unique<ConversionRequest>();
                         m->mutable_input_file_config()->set_format(
                             ConversionRequest_InputFileConfig::RINEX);
                         m->mutable_conv_config()->set_output_dir_path("/d");
                         return m;
                     },
                     bytes({0x0A, 0x02, 0x08, 0x12, 0x12, 0x04, 0x12, 0x02}) + "/d",
                     "1 {\n  1: 18\n}\n2 {\n  2: \"/d\"\n}\n"});
    // 251 = 1 * 128 + 123, so the varint is 0xFB (123 with the continuation bit) and 0x01; with
    // its tag that makes the length 3.
    cases.push_back({"StopAndGoRequest with the default quality filter 251",
                     [] {
                         auto m = std::make_unique<StopAndGoRequest>();
                         m->mutable_filters()->set_quality_filter(251);
                         return m;
                     },
                     bytes({0x1A, 0x03, 0x08, 0xFB, 0x01}), "3 {\n  1: 251\n}\n"});
    cases.push_back({"GeotaggingStatus error EVENTS_IMAGES_MISMATCH",
                     [] {
                         auto m = std::make_unique<GeotaggingStatus>();
                         m->mutable_error()->set_error_code(GeotaggingStatus::EVENTS_IMAGES_MISMATCH);
                         return m;
                     },
                     bytes({0x12, 0x02, 0x08, 0x04}), "2 {\n  1: 4\n}\n"});
    // Field 7 is filled before field 6 but written after it. The value 255 takes the two bytes
    // 0xFF 0x01.
    cases.push_back({"PostProcessingRequest NMEA solution and a base log",
                     [] {
                         auto m = std::make_unique<PostProcessingRequest>();
                         m->mutable_input_files()->add_base_log_files("b");
                         m->mutable_solution_opts()->set_sol_format(
                             PostProcessingRequest_SolutionOptions::NMEA);
                         m->mutable_pos_proc_opts()->set_nav_systems(255);
                         return m;
                     },
                     bytes({0x0A, 0x03, 0x12, 0x01}) + "b" +
                         bytes({0x32, 0x03, 0x20, 0xFF, 0x01, 0x3A, 0x02, 0x08, 0x04}),
                     "1 {\n  2: \"b\"\n}\n6 {\n  4: 255\n}\n7 {\n  1: 4\n}\n"});
    return cases;
}

TEST(WireFormat, EncodingsMatchAndDecodeRawReadsTheSameFields) {
    // Checks each row in three ways: the bytes against the hand-written ones, the reading of those
    // bytes by protoc, and a parse back into the same type.
    for (const auto& c : encoding_cases()) {
        SCOPED_TRACE(c.name);
        const auto msg = c.build();
        const std::string wire = msg->SerializeAsString();
        EXPECT_EQ(wire, c.wire);
        // decode_raw has no schema, so it prints field numbers for names and doubles as
        // hexadecimal bit patterns. The exit code is checked too, because the row for the empty
        // Status expects no output and would otherwise pass without protoc having run.
        const ProcessResult raw = decode_raw(wire);
        EXPECT_EQ(raw.exit_code, 0);
        EXPECT_EQ(raw.out, c.decoded);
        // The expected bytes parse back into an equal message.
        std::unique_ptr<Message> back(msg->New());
        // Fatal for the whole test, not just for this row: the rows after a failed parse are not
        // run.
        ASSERT_TRUE(back->ParseFromString(c.wire));
        EXPECT_TRUE(MessageDifferencer::Equals(*back, *msg));
    }
}

// In a oneof, touching one branch through its mutable accessor discards the other, even if no
// field is set afterwards.
TEST(WireFormat, EmptyStatusHasNoBranchAndOneofKeepsTheLastBranchSet) {
    Status empty;
    ASSERT_TRUE(empty.ParseFromString(""));
    EXPECT_EQ(empty.Status_case(), Status::STATUS_NOT_SET);

    Status s;
    s.mutable_result()->set_value(vexalstudio::Status_Result::ABORT);
    s.mutable_progress()->set_value(0.25);
    EXPECT_EQ(s.Status_case(), Status::kProgress);
    EXPECT_FALSE(s.has_result());
    // Creates a new Result instead of bringing back the first one, so the value below is the
    // default OK and not the earlier ABORT.
    s.mutable_result();
    EXPECT_EQ(s.Status_case(), Status::kResult);
    EXPECT_FALSE(s.has_progress());
    EXPECT_EQ(s.result().value(), vexalstudio::Status_Result::OK);

    vexalstudio::GeotaggingStatus g;
    g.mutable_progress()->set_message("Tagged images 1 of 2");
    // The error branch is selected without an error code; that alone drops the progress text.
    g.mutable_error();
    EXPECT_EQ(g.Status_case(), vexalstudio::GeotaggingStatus::kError);
    EXPECT_FALSE(g.has_progress());
}

TEST(WireFormat, InvalidUtf8InAStringFieldFailsTheParse) {
    using namespace vexalstudio;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Message>()> make;
        std::string wire;
        bool parses;
        const char* field;  // full name logged for the bad field
    };
    // Tags and lengths are well formed in each row, so only the text check can reject it. C3 A9 is
    // a complete two-byte character; in C3 28 the second byte is no continuation byte; FF occurs
    // nowhere in UTF-8; 80 is a continuation byte without a lead; ED A0 begins a surrogate and
    // lacks its third byte.
    const std::vector<Case> cases = {
        {"Progress, valid two-byte character", [] { return std::make_unique<Status_Progress>(); },
         bytes({0x12, 0x02, 0xC3, 0xA9}), true, ""},
        {"Progress message", [] { return std::make_unique<Status_Progress>(); },
         bytes({0x12, 0x02, 0xC3, 0x28}), false, "vexalstudio.Status.Progress.message"},
        {"Progress inside Status", [] { return std::make_unique<Status>(); },
         bytes({0x12, 0x04, 0x12, 0x02, 0xC3, 0x28}), false, "vexalstudio.Status.Progress.message"},
        {"Result error_message", [] { return std::make_unique<Status>(); },
         bytes({0x0A, 0x03, 0x12, 0x01, 0xFF}), false, "vexalstudio.Status.Result.error_message"},
        {"ServerAddress host", [] { return std::make_unique<ServerAddress>(); },
         bytes({0x0A, 0x01, 0x80}), false, "vexalstudio.ServerAddress.host"},
        {"GeotaggingRequest events path", [] { return std::make_unique<GeotaggingRequest>(); },
         bytes({0x0A, 0x01, 0xFF}), false, "vexalstudio.GeotaggingRequest.events_file_path"},
        {"StopAndGo points path", [] { return std::make_unique<StopAndGoRequest>(); },
         bytes({0x0A, 0x03, 0x0A, 0x01, 0xFF}), false,
         "vexalstudio.StopAndGoRequest.InputFiles.collected_points_file"},
        {"PostProcessing base log (repeated)", [] { return std::make_unique<PostProcessingRequest>(); },
         bytes({0x0A, 0x03, 0x12, 0x01, 0xFF}), false,
         "vexalstudio.PostProcessingRequest.InputFiles.base_log_files"},
        {"ConversionResult output file (repeated)", [] { return std::make_unique<ConversionResult>(); },
         bytes({0x0A, 0x02, 0xED, 0xA0}), false, "vexalstudio.ConversionResult.output_files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created in each pass and before the parse, so a field name found in the text was logged
        // for this row and not for an earlier one.
        LogCapture log;
        auto msg = c.make();
        EXPECT_EQ(msg->ParseFromString(c.wire), c.parses);
        if (!c.parses) {
            EXPECT_NE(log.text().find(c.field), std::string::npos) << log.text();
        }
    }
}

// Writing is more lenient than reading: the setter and the serialiser let the bad bytes through
// with only a log message, and the same four bytes are refused by the parse in the test above. A
// sender must therefore check its texts itself.
TEST(WireFormat, InvalidUtf8IsReportedOnSerialisingButStillWritten) {
    LogCapture log;
    vexalstudio::Status_Progress p;
    p.set_message(bytes({0xC3, 0x28}));
    std::string wire;
    EXPECT_TRUE(p.SerializeToString(&wire));
    EXPECT_EQ(wire, bytes({0x12, 0x02, 0xC3, 0x28}));
    EXPECT_NE(log.text().find("vexalstudio.Status.Progress.message"), std::string::npos)
        << log.text();
}

TEST(WireFormat, UnknownEnumValuesAndUnknownFieldsSurviveARoundTrip) {
    using namespace vexalstudio;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Message>()> make;
        std::string wire;
    };
    // The enum rows carry numbers without a name. The negative one is -1, extended to 64 bits and
    // so ten varint bytes, which with the tag gives the length 0x0B. In the last row 0x48 is field
    // 9 as a varint and 0x7A is field 15 with two bytes of content.
    const std::vector<Case> cases = {
        {"ResultType 7", [] { return std::make_unique<Status_Result>(); }, bytes({0x08, 0x07})},
        {"ResultType 7 inside Status", [] { return std::make_unique<Status>(); },
         bytes({0x0A, 0x02, 0x08, 0x07})},
        {"ServiceType 5", [] { return std::make_unique<ServiceSpecification>(); },
         bytes({0x08, 0x05})},
        {"ErrorCode 8", [] { return std::make_unique<GeotaggingStatus>(); },
         bytes({0x12, 0x02, 0x08, 0x08})},
        {"negative FilterType", [] { return std::make_unique<PostProcessingRequest>(); },
         bytes({0x32, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"Status with unknown fields 9 and 15", [] { return std::make_unique<Status>(); },
         bytes({0x0A, 0x00, 0x48, 0x01, 0x7A, 0x02}) + "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto msg = c.make();
        ASSERT_TRUE(msg->ParseFromString(c.wire));
        // Comparing bytes works for the unknown fields because they stand after the known field in
        // the input, and unknown fields are written last.
        EXPECT_EQ(msg->SerializeAsString(), c.wire);
    }

    Status_Result r;
    ASSERT_TRUE(r.ParseFromString(bytes({0x08, 0x07})));
    // The accessor hands out the number 7 although the enum has no such name, so code that
    // switches on a received value must cope with other numbers.
    EXPECT_EQ(static_cast<int>(r.value()), 7);
    EXPECT_FALSE(Status_Result_ResultType_IsValid(r.value()));
}

TEST(WireFormat, MismatchDetailsTravelAsAStandardAny) {
    using namespace vexalstudio;
    GeotaggingStatus_EventsImagesMismatch counts;
    counts.set_events_count(12);
    counts.set_images_count(11);
    GeotaggingStatus status;
    status.mutable_error()->set_error_code(GeotaggingStatus::EVENTS_IMAGES_MISMATCH);
    // PackFrom() stores the serialised counts together with the name of their type; later changes
    // to `counts` would not reach the status.
    ASSERT_TRUE(status.mutable_error()->mutable_details()->PackFrom(counts));

    GeotaggingStatus back;
    ASSERT_TRUE(back.ParseFromString(status.SerializeAsString()));
    EXPECT_EQ(back.error().details().type_url(),
              "type.googleapis.com/vexalstudio.GeotaggingStatus.EventsImagesMismatch");
    GeotaggingStatus_EventsImagesMismatch out;
    // UnpackTo() compares the stored type name with that of `out` before it parses, and fails on a
    // mismatch.
    ASSERT_TRUE(back.error().details().UnpackTo(&out));
    EXPECT_EQ(out.events_count(), 12);
    EXPECT_EQ(out.images_count(), 11);
    // Is<>() looks at the type name only, so a receiver can use it to choose the message to
    // unpack.
    EXPECT_FALSE(back.error().details().Is<Status_Progress>());
}

}  // namespace
