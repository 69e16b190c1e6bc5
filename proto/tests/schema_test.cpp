// The schema as compiled into the program: files and imports, every message
// field (number, type, label, oneof), every enum value, and every service
// method with its full path, kind and types, read from the generated
// descriptors.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "converter.grpc.pb.h"
#include "geotagging.grpc.pb.h"
#include "post_processing.grpc.pb.h"
#include "spawnery_api.grpc.pb.h"
#include "stop_and_go.grpc.pb.h"

namespace {

namespace pb = google::protobuf;

// All lookups in these tests go through this function, so the registration below has run before
// any name is searched. Five classes are enough for the seven files: status.proto and
// common_options.proto are imports of post_processing.proto, and registering a file also registers
// what it imports.
const pb::DescriptorPool& pool() {
    // Touch one class of every file so that each descriptor is registered.
    (void)vexalstudio::PostProcessingRequest::descriptor();
    (void)vexalstudio::ConversionRequest::descriptor();
    (void)vexalstudio::ServiceSpecification::descriptor();
    (void)vexalstudio::GeotaggingStatus::descriptor();
    (void)vexalstudio::StopAndGoRequest::descriptor();
    // The generated pool is a single object owned by the protobuf library and lives as long as the
    // process, so the reference and every descriptor pointer obtained from it stay valid and must
    // not be deleted.
    return *pb::DescriptorPool::generated_pool();
}

// Builds the one-line text form that the expected tables are written in, so a whole list can be
// compared as one string and a mismatch prints both lists in full. An empty list gives an empty
// string, which is what the table holds for a file with no imports.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    // The space depends on whether anything has been written yet, not on the index, so there is
    // none at either end: "a" and "b" give "a b".
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// Looks up each file by the name it was compiled under, which must match the key exactly, with no
// directory in front. Imports are compared in the order the .proto file lists them, so swapping
// two import statements fails the test even though the schema means the same.
TEST(Schema, SevenProto3FilesInOnePackageWithTheirImportsAndNoOptions) {
    const std::map<std::string, std::string> files = {
        {"status.proto", ""},
        {"common_options.proto", "google/protobuf/timestamp.proto"},
        {"post_processing.proto",
         "google/protobuf/empty.proto common_options.proto status.proto"},
        {"converter.proto",
         "google/protobuf/empty.proto google/protobuf/timestamp.proto common_options.proto "
         "status.proto"},
        {"spawnery_api.proto", "google/protobuf/any.proto google/protobuf/empty.proto"},
        {"geotagging.proto",
         "google/protobuf/any.proto google/protobuf/empty.proto status.proto"},
        {"stop_and_go.proto", "google/protobuf/empty.proto status.proto"},
    };
    for (const auto& [name, imports] : files) {
        // The same checks run for every entry, so the trace adds the file name to any failure;
        // without it the message would not tell which file was meant.
        SCOPED_TRACE(name);
        const pb::FileDescriptor* f = pool().FindFileByName(name);
        // Must be a fatal check, since the lines below dereference the pointer. It leaves the
        // whole test, so entries after a file that is not found are not examined in that run.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->package(), "vexalstudio");
        EXPECT_EQ(f->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
        std::vector<std::string> deps;
        for (int i = 0; i < f->dependency_count(); ++i) deps.push_back(f->dependency(i)->name());
        // For stop_and_go.proto the two dependencies join to "google/protobuf/empty.proto
        // status.proto"; for status.proto the loop adds nothing and the empty string matches.
        EXPECT_EQ(join(deps), imports);
        // A file without options yields an empty options message, which serializes to zero bytes.
        // Setting even one file option, such as a Java package, makes the size non-zero, so this
        // single check covers them all without naming them.
        EXPECT_EQ(f->options().ByteSizeLong(), 0u);
    }
}

// "name=number:type", with "repeated " before a repeated field and "@oneof"
// after a oneof member; the type of a message or enum field is its full name.
std::string fields_of(const pb::Descriptor* d) {
    // Fields are visited by index, which is their order of declaration and not of their numbers.
    // Moving a field within its message therefore changes the text even when its number stays the
    // same.
    std::vector<std::string> out;
    for (int i = 0; i < d->field_count(); ++i) {
        const pb::FieldDescriptor* f = d->field(i);
        // The message and enum accessors return null when the field is of another kind, so they
        // are tried in turn and a scalar falls through to its .proto keyword. That gives
        // "height=2:double" for a scalar and "ant_params=3:vexalstudio.AntennaParams" for a
        // message.
        std::string type = f->message_type()   ? f->message_type()->full_name()
                           : f->enum_type()    ? f->enum_type()->full_name()
                                               : f->type_name();
        // Only a repeated label is written out. Field 2 of PostProcessingRequest.InputFiles
        // becomes "repeated base_log_files=2:string", while its singular neighbour starts directly
        // with its name.
        std::string s = (f->is_repeated() ? "repeated " : "") + f->name() + "=" +
                        std::to_string(f->number()) + ":" + type;
        // The "real" accessor is null for the synthetic oneof that protobuf creates around a
        // proto3 optional field, so only a oneof written in the schema is marked. In Status the
        // oneof has the same name as its message, hence the "@Status" endings.
        if (f->real_containing_oneof()) s += "@" + f->real_containing_oneof()->name();
        out.push_back(s);
    }
    return join(out);
}

// Works in two halves: each listed message is compared with its descriptor, then all messages in
// the seven files are counted to show that the list is complete. Number, type and label determine
// the binary encoding, so a change there affects peers built from the earlier schema; names and
// order do not, but they fail the test too.
TEST(Schema, MessagesHaveTheirFieldsInDeclarationOrder) {
    // Names are relative to the package, with nested types joined by dots as in the schema, not by
    // underscores as in the generated C++ class names. Each message, nested ones included, needs
    // exactly one row, because the rows are counted against the descriptors further down.
    const std::vector<std::pair<std::string, std::string>> messages = {
        {"Status",
         "result=1:vexalstudio.Status.Result@Status progress=2:vexalstudio.Status.Progress@Status"},
        {"Status.Result",
         "value=1:vexalstudio.Status.Result.ResultType error_message=2:string"},
        {"Status.Progress", "value=1:double message=2:string indeterminate=3:bool"},
        {"LogCropOptions",
         "start_time=1:google.protobuf.Timestamp end_time=2:google.protobuf.Timestamp "
         "time_interval=3:double"},
        {"AntennaParams", "type=1:string height=2:double"},
        {"PostProcessingRequest",
         "input_files=1:vexalstudio.PostProcessingRequest.InputFiles "
         "base_settings=2:vexalstudio.PostProcessingRequest.BaseSettings "
         "rover_settings=3:vexalstudio.PostProcessingRequest.RoverSettings "
         "result_file_info=4:vexalstudio.PostProcessingRequest.ResultFileInfo "
         "crop_options=5:vexalstudio.LogCropOptions "
         "pos_proc_opts=6:vexalstudio.PostProcessingRequest.PostProcessingOptions "
         "solution_opts=7:vexalstudio.PostProcessingRequest.SolutionOptions "
         "additional_files=8:vexalstudio.PostProcessingRequest.AdditionalFiles"},
        {"PostProcessingRequest.InputFiles",
         "rover_log_file=1:string repeated base_log_files=2:string "
         "repeated navigation_files=3:string"},
        {"PostProcessingRequest.BaseSettings",
         "pos_opt=1:vexalstudio.PostProcessingRequest.BaseSettings.PositioningOption "
         "receiver_pos=2:vexalstudio.PostProcessingRequest.BaseSettings.ReceiverPosition "
         "ant_params=3:vexalstudio.AntennaParams"},
        {"PostProcessingRequest.BaseSettings.ReceiverPosition",
         "axis_1=1:double axis_2=2:double axis_3=3:double"},
        {"PostProcessingRequest.RoverSettings",
         "pos_mode=1:vexalstudio.PostProcessingRequest.RoverSettings.PositioningMode "
         "ant_params=2:vexalstudio.AntennaParams"},
        {"PostProcessingRequest.ResultFileInfo", "dir_path=1:string file_name=2:string"},
        {"PostProcessingRequest.PostProcessingOptions",
         "filter_type=1:vexalstudio.PostProcessingRequest.PostProcessingOptions.FilterType "
         "elevation_mask=2:double "
         "snr_mask=3:vexalstudio.PostProcessingRequest.PostProcessingOptions.SnrMask "
         "nav_systems=4:int32 "
         "ambiguity_res=5:vexalstudio.PostProcessingRequest.PostProcessingOptions."
         "AmbiguityResolution"},
        {"PostProcessingRequest.PostProcessingOptions.SnrMask", "l1=1:int32 l2=2:int32"},
        {"PostProcessingRequest.PostProcessingOptions.AmbiguityResolution",
         "gps_ar=1:vexalstudio.PostProcessingRequest.PostProcessingOptions.AmbiguityResolution.GpsAr "
         "glonass_ar=2:vexalstudio.PostProcessingRequest.PostProcessingOptions.AmbiguityResolution."
         "GlonassAr "
         "bds_ar=3:vexalstudio.PostProcessingRequest.PostProcessingOptions.AmbiguityResolution.BdsAr"},
        {"PostProcessingRequest.SolutionOptions",
         "sol_format=1:vexalstudio.PostProcessingRequest.SolutionOptions.SolutionFormat "
         "time_format=2:vexalstudio.PostProcessingRequest.SolutionOptions.TimeFormat "
         "lat_lon_format=3:vexalstudio.PostProcessingRequest.SolutionOptions.LatLonFormat "
         "static_mode_sol=4:vexalstudio.PostProcessingRequest.SolutionOptions.StaticModeSolution "
         "debug_trace_lvl=5:vexalstudio.PostProcessingRequest.SolutionOptions.DebugTraceLvl"},
        {"PostProcessingRequest.AdditionalFiles", "antex_file=1:string timestamp_mrk_file=2:string"},
        {"PostProcessingResult", "solution_file=1:string event_timestamps_file=2:string"},
        {"ConversionRequest",
         "input_file_config=1:vexalstudio.ConversionRequest.InputFileConfig "
         "conv_config=2:vexalstudio.ConversionRequest.ConversionConfig"},
        {"ConversionRequest.InputFileConfig",
         "format=1:vexalstudio.ConversionRequest.InputFileConfig.FileFormat file_path=2:string"},
        {"ConversionRequest.ConversionConfig",
         "rinex_options=1:vexalstudio.ConversionRequest.ConversionConfig.RinexOptions "
         "output_dir_path=2:string"},
        {"ConversionRequest.ConversionConfig.RinexOptions",
         "version=1:vexalstudio.ConversionRequest.ConversionConfig.RinexOptions.Version "
         "nav_systems=2:int32 repeated excluded_satellites=3:string "
         "crop_options=4:vexalstudio.LogCropOptions ant_params=5:vexalstudio.AntennaParams "
         "receiver_params=6:vexalstudio.ConversionRequest.ConversionConfig.RinexOptions."
         "ReceiverParams "
         "rtcm_start_date=7:google.protobuf.Timestamp "
         "marker_info=8:vexalstudio.ConversionRequest.ConversionConfig.RinexOptions.MarkerInfo "
         "interpolate_time=9:bool"},
        {"ConversionRequest.ConversionConfig.RinexOptions.ReceiverParams", "type=1:string"},
        {"ConversionRequest.ConversionConfig.RinexOptions.MarkerInfo", "name=1:string"},
        {"ConversionResult", "repeated output_files=1:string"},
        {"ServiceSpecification",
         "service_type=1:vexalstudio.ServiceSpecification.ServiceType log_file_path=2:string "
         "repeated additional_params=3:google.protobuf.Any"},
        {"ServerAddress", "host=1:string port=2:int32"},
        {"GeotaggingStatus",
         "progress=1:vexalstudio.Status.Progress@Status "
         "error=2:vexalstudio.GeotaggingStatus.ErrorResponse@Status"},
        {"GeotaggingStatus.EventsImagesMismatch", "events_count=1:int32 images_count=2:int32"},
        {"GeotaggingStatus.ErrorResponse",
         "error_code=1:vexalstudio.GeotaggingStatus.ErrorCode error_message=2:string "
         "details=3:google.protobuf.Any"},
        {"GeotaggingRequest",
         "events_file_path=1:string image_directory_path=2:string "
         "results_directory_path=3:string libmagic_database_path=4:string"},
        {"StopAndGoRequest",
         "input_files=1:vexalstudio.StopAndGoRequest.InputFiles "
         "csv_columns=2:vexalstudio.StopAndGoRequest.CsvColumnNames "
         "filters=3:vexalstudio.StopAndGoRequest.PosFilters"},
        {"StopAndGoRequest.InputFiles", "collected_points_file=1:string solution_file=2:string"},
        {"StopAndGoRequest.CsvColumnNames", "collection_start=1:string collection_end=2:string"},
        {"StopAndGoRequest.PosFilters", "quality_filter=1:int32"},
        {"StopAndGoResult", "corrected_points_file=1:string"},
    };
    int listed = 0;
    for (const auto& [name, fields] : messages) {
        SCOPED_TRACE(name);
        const pb::Descriptor* d = pool().FindMessageTypeByName("vexalstudio." + name);
        // Fatal because fields_of dereferences the pointer. It also means that the count below is
        // reached only when every row has been found.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(fields_of(d), fields);
        ++listed;
    }
    // No message beyond the listed ones.
    int defined = 0;
    // Messages still to be counted, used as a stack in place of recursion. A file descriptor lists
    // only its top-level messages, so those seed the stack and the nested ones are added as their
    // parents are taken off.
    std::vector<const pb::Descriptor*> todo;
    for (const char* file : {"status.proto", "common_options.proto", "post_processing.proto",
                             "converter.proto", "spawnery_api.proto", "geotagging.proto",
                             "stop_and_go.proto"}) {
        const pb::FileDescriptor* f = pool().FindFileByName(file);
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < f->message_type_count(); ++i) todo.push_back(f->message_type(i));
    }
    while (!todo.empty()) {
        const pb::Descriptor* d = todo.back();
        todo.pop_back();
        // Each message has a single parent, or is top-level in a single file, so it is pushed and
        // counted once. For status.proto the stack starts with Status, which then adds Result and
        // Progress, making three.
        ++defined;
        // This also picks up the entry type that protobuf generates for a map field, so adding
        // such a field to the schema would call for a row for that type as well.
        for (int i = 0; i < d->nested_type_count(); ++i) todo.push_back(d->nested_type(i));
    }
    // Every row was found above, so with no name listed twice, equal counts mean that the rows and
    // the schema hold the same messages. A new message makes the first number larger; a repeated
    // row makes the second larger.
    EXPECT_EQ(defined, listed);
}

// Compares names and numbers in declaration order, so adding, renaming, renumbering or moving a
// value changes the joined text.
TEST(Schema, EnumsHaveExactlyTheirValues) {
    // The numbers are part of the schema and need not follow the names: LVL1 is 2, because 0 and 1
    // are taken by the unknown and off values. A proto3 enum field that was not set reads as 0,
    // which is V210 for Version. SINGLE can appear in three enums because value names are scoped
    // to the enclosing message, and these enums sit in different ones.
    const std::vector<std::pair<std::string, std::string>> enums = {
        {"Status.Result.ResultType", "OK=0 ERROR=1 ABORT=2"},
        {"PostProcessingRequest.BaseSettings.PositioningOption",
         "UNKNOWN_POSITIONING_OPTION=0 LAT_LON_HGT=1 XYZ_ECEF=2 RINEX_HEADER=3"},
        {"PostProcessingRequest.RoverSettings.PositioningMode",
         "UNKNOWN_POSITIONING_MODE=0 SINGLE=1 KINEMATIC=2 STATIC=3"},
        {"PostProcessingRequest.PostProcessingOptions.FilterType",
         "UNKNOWN_FILTER_TYPE=0 FORWARD=1 BACKWARD=2 COMBINED=3"},
        {"PostProcessingRequest.PostProcessingOptions.AmbiguityResolution.GpsAr",
         "UNKNOWN_GPS_AR=0 CONTINUOUS=1 FIX_AND_HOLD=2"},
        {"PostProcessingRequest.PostProcessingOptions.AmbiguityResolution.GlonassAr",
         "UNKNOWN_GLO_AR=0 GLO_ON=1 GLO_OFF=2 GLO_FIX_AND_HOLD=3"},
        {"PostProcessingRequest.PostProcessingOptions.AmbiguityResolution.BdsAr",
         "UNKNOWN_BDS_AR=0 BDS_ON=1 BDS_OFF=2"},
        {"PostProcessingRequest.SolutionOptions.SolutionFormat",
         "UNKNOWN_SOLUTION_FORMAT=0 LLH=1 XYZ=2 ENU=3 NMEA=4"},
        {"PostProcessingRequest.SolutionOptions.TimeFormat",
         "UNKNOWN_FORMAT_TYPE=0 GPST_WEEKS_SECS=1 GPST=2 UTC=3 JST=4"},
        {"PostProcessingRequest.SolutionOptions.LatLonFormat",
         "UNKNOWN_LAT_LON_FORMAT=0 DEGREES=1 DMS=2"},
        {"PostProcessingRequest.SolutionOptions.StaticModeSolution",
         "UNKNOWN_STATIC_MODE_SOLUTION=0 ALL=1 SINGLE=2"},
        {"PostProcessingRequest.SolutionOptions.DebugTraceLvl",
         "UNKNOWN_DEBUG_TRACE_LVL=0 TRACE_OFF=1 LVL1=2 LVL2=3 LVL3=4 LVL4=5 LVL5=6"},
        {"ConversionRequest.InputFileConfig.FileFormat",
         "UNKNOWN_FILE_FORMAT=0 RTCM2=1 RTCM3=2 OEM4=3 OEM3=4 UBX=5 SS2=6 CRES=7 STQ=8 GW10=9 "
         "JAVAD=10 NVS=11 BINEX=12 RT17=13 SEPT=14 CMR=15 TERSUS=16 LEXR=17 RINEX=18 SP3=19 "
         "RNXCLK=20 SBAS=21 NME=22"},
        {"ConversionRequest.ConversionConfig.RinexOptions.Version",
         "V210=0 V211=1 V212=2 V300=3 V301=4 V302=5 V303=6"},
        {"ConversionRequest.ConversionConfig.RinexOptions.NavigationSystem",
         "NAVSYS_NONE=0 GPS=1 SBS=2 GLO=4 GAL=8 QZS=16 CMP=32 IRN=64 LEO=128 NAVSYS_ALL=255"},
        {"ServiceSpecification.ServiceType",
         "UNKNOWN=0 CONVERTER=1 POST_PROCESSING=2 STOP_AND_GO=3 GEOTAGGING=4"},
        {"GeotaggingStatus.ErrorCode",
         "SUCCESS=0 ABORT=1 NO_FILE_OR_DIR=2 NO_IMAGES_FOUND=3 EVENTS_IMAGES_MISMATCH=4 "
         "IMAGE_COPY_FAILED=5 IMAGE_TAGGING_FAILED=6 FAILED_TO_SETUP_LIB_MAGIC=7"},
        {"StopAndGoRequest.PosFilters.QualityFilter", "NO_FILTER=0 SINGLE=1 FLOAT=2 FIX=4"},
    };
    for (const auto& [name, values] : enums) {
        SCOPED_TRACE(name);
        const pb::EnumDescriptor* e = pool().FindEnumTypeByName("vexalstudio." + name);
        ASSERT_NE(e, nullptr);
        std::vector<std::string> got;
        for (int i = 0; i < e->value_count(); ++i)
            got.push_back(e->value(i)->name() + "=" + std::to_string(e->value(i)->number()));
        EXPECT_EQ(join(got), values);
    }

    // The generated validity checks follow the declared values exactly.
    using namespace vexalstudio;
    // The pairs here probe the upper edge of an enum: 22 is NME, the last file format, and 23 is
    // one past it. For Version only the number after V303=6 is tried.
    EXPECT_TRUE(ConversionRequest_InputFileConfig_FileFormat_IsValid(22));
    EXPECT_FALSE(ConversionRequest_InputFileConfig_FileFormat_IsValid(23));
    EXPECT_FALSE(ConversionRequest_ConversionConfig_RinexOptions_Version_IsValid(7));
    // NavigationSystem values are separate bits, so the declared numbers have gaps. 128 is LEO and
    // valid, while 3 (GPS 1 + SBS 2) and 63 (the six flags from 1 to 32 added up) are rejected:
    // the check accepts declared values only, not combinations of them.
    EXPECT_TRUE(ConversionRequest_ConversionConfig_RinexOptions_NavigationSystem_IsValid(128));
    EXPECT_FALSE(ConversionRequest_ConversionConfig_RinexOptions_NavigationSystem_IsValid(3));
    EXPECT_FALSE(ConversionRequest_ConversionConfig_RinexOptions_NavigationSystem_IsValid(63));
    // Again the last declared value and the one after it: GEOTAGGING is 4, and
    // FAILED_TO_SETUP_LIB_MAGIC is 7. ABORT=2 ends the result types, so 3 is refused there.
    EXPECT_TRUE(ServiceSpecification_ServiceType_IsValid(4));
    EXPECT_FALSE(ServiceSpecification_ServiceType_IsValid(5));
    EXPECT_TRUE(GeotaggingStatus_ErrorCode_IsValid(7));
    EXPECT_FALSE(GeotaggingStatus_ErrorCode_IsValid(8));
    EXPECT_FALSE(Status_Result_ResultType_IsValid(3));
}

// A gRPC call is addressed by "/package.Service/Method", so renaming the package, a service or a
// method breaks existing clients even if the messages stay the same. The expected rows must follow
// the order of the services list below and, within each service, the order in which its methods
// are declared.
TEST(Schema, ServiceMethodsHaveTheirFullPathsKindsAndTypes) {
    // path, request, response, server streaming
    const std::vector<std::string> expected = {
        "/vexalstudio.PostProcessing/Run vexalstudio.PostProcessingRequest stream vexalstudio.Status",
        "/vexalstudio.PostProcessing/Abort google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.PostProcessing/Result google.protobuf.Empty vexalstudio.PostProcessingResult",
        "/vexalstudio.PostProcessing/Shutdown google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.StopAndGo/Run vexalstudio.StopAndGoRequest stream vexalstudio.Status",
        "/vexalstudio.StopAndGo/Abort google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.StopAndGo/Result google.protobuf.Empty vexalstudio.StopAndGoResult",
        "/vexalstudio.StopAndGo/Shutdown google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.Geotagging/Run vexalstudio.GeotaggingRequest stream vexalstudio.GeotaggingStatus",
        "/vexalstudio.Geotagging/Abort google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.Geotagging/Shutdown google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.RinexConverter/Run vexalstudio.ConversionRequest stream vexalstudio.Status",
        "/vexalstudio.RinexConverter/Abort google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.RinexConverter/Result google.protobuf.Empty vexalstudio.ConversionResult",
        "/vexalstudio.RinexConverter/Shutdown google.protobuf.Empty google.protobuf.Empty",
        "/vexalstudio.Spawnery/CreateService vexalstudio.ServiceSpecification vexalstudio.ServerAddress",
        "/vexalstudio.Spawnery/Shutdown google.protobuf.Empty google.protobuf.Empty",
    };
    // The gRPC classes name the services the descriptors describe.
    const std::vector<std::string> services = {
        vexalstudio::PostProcessing::service_full_name(), vexalstudio::StopAndGo::service_full_name(),
        vexalstudio::Geotagging::service_full_name(), vexalstudio::RinexConverter::service_full_name(),
        vexalstudio::Spawnery::service_full_name()};
    std::vector<std::string> got;
    for (const auto& name : services) {
        // The name comes from the gRPC class and the lookup goes to the protobuf descriptors, so a
        // disagreement between the two generated sources shows up as a null pointer here.
        const pb::ServiceDescriptor* s = pool().FindServiceByName(name);
        ASSERT_NE(s, nullptr) << name;
        for (int i = 0; i < s->method_count(); ++i) {
            const pb::MethodDescriptor* m = s->method(i);
            // Client streaming has no place in the text built below, so it is ruled out separately
            // for each method.
            EXPECT_FALSE(m->client_streaming()) << m->full_name();
            // Only a streamed response gets the extra word: Run of StopAndGo ends in "stream
            // vexalstudio.Status", whereas Result of the same service ends in plain
            // "vexalstudio.StopAndGoResult".
            got.push_back("/" + s->full_name() + "/" + m->name() + " " +
                          m->input_type()->full_name() + " " +
                          (m->server_streaming() ? "stream " : "") + m->output_type()->full_name());
        }
    }
    // Comparing the complete lists after the loop catches a missing, additional or reordered
    // method in these services, not just a changed one.
    EXPECT_EQ(got, expected);
}

}  // namespace
