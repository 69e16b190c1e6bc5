#include "services/spawnery/spawnery_service.h"

#include "services/common/paths.h"
#include "services/common/service_server.h"
#include "services/common/utf8_text.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace services {

namespace {

// The list of children is appended to from the handler threads.
std::mutex& childrenMutex() {
    static std::mutex mutex;
    return mutex;
}

grpc::Status makeWarningStatus(grpc::StatusCode code, const std::string& message) {
    spdlog::warn("{}", message);
    return grpc::Status(code, message, "");
}

// Why the log file a caller asks for may not be given to a child; no value
// when it may. Empty means none (the child's default). Otherwise the path
// must be absolute (a relative one would depend on the child's working
// directory), name a ".log" file in a folder that exists, and not name
// anything but a regular file: a caller must not be able to empty or create
// other files through a service's log.
std::optional<std::string> logPathProblem(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (path.find('\0') != std::string::npos) return "Log file path holds a NUL character";
    const fs::path file = fs::u8path(path);
    if (!file.is_absolute()) return fmt::format("Log file path must be absolute: '{}'", path);
    if (file.extension() != ".log" || file.filename() == ".log")
        return fmt::format("Log file path must name a \".log\" file: '{}'", path);
    std::error_code error;
    if (!fs::is_directory(file.parent_path(), error))
        return fmt::format("Log file folder does not exist: '{}'", file.parent_path().u8string());
    const fs::file_status status = fs::symlink_status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return fmt::format("Log file path names something other than a regular file: '{}'", path);
    return std::nullopt;
}

const std::string kServicesTablePath = common::executableRelativePath("services.json");

}  // namespace

const std::string& servicesTablePath() { return kServicesTablePath; }

SpawneryImpl::SpawneryImpl(std::promise<void> shutdown) : SpawneryImpl(std::move(shutdown), servicesTablePath()) {}

SpawneryImpl::SpawneryImpl(std::promise<void> shutdown, const std::string& tablePath)
    : m_shutdown(std::move(shutdown)),
      m_children(std::make_unique<std::vector<std::unique_ptr<spawnery::ServiceProcess>>>()) {
    if (!spawnery::loadServicesSettings(m_table, tablePath)) spdlog::error("Failed to load services settings");
}

SpawneryImpl::~SpawneryImpl() {
    // The server has stopped: no handler runs any more.
    for (auto& child : *m_children) child.reset();
    m_children.reset();
}

grpc::Status SpawneryImpl::CreateService(grpc::ServerContext*, const vexalstudio::ServiceSpecification* request,
                                         vexalstudio::ServerAddress* response) {
    spdlog::trace("CreateService() called");

    const int requestType = static_cast<int>(request->service_type());
    const std::optional<spawnery::ServiceType> type = spawnery::serviceTypeFromRequest(requestType);
    if (!type)
        return makeWarningStatus(grpc::StatusCode::INVALID_ARGUMENT,
                                 fmt::format("Unknown service type '{}'", requestType));

    const auto entry = m_table.find(*type);
    if (entry == m_table.end())
        return makeWarningStatus(grpc::StatusCode::INTERNAL,
                                 fmt::format("Couldn't get settings of service type '{}'", requestType));

    if (const std::optional<std::string> problem = logPathProblem(request->log_file_path()))
        return makeWarningStatus(grpc::StatusCode::INVALID_ARGUMENT, *problem);

    std::unique_ptr<spawnery::ServiceProcess> child = spawnery::startServiceProcess(entry->second, *request);
    if (!child) return makeWarningStatus(grpc::StatusCode::INTERNAL, "Couldn't create service process");

    const std::optional<spawnery::ServerAddress> address = spawnery::readServerAddress(*child);
    if (!address) {
        child.reset();  // the stop sequence runs before the answer
        return makeWarningStatus(grpc::StatusCode::INTERNAL, "Couldn't get server address");
    }

    response->set_host(common::validUtf8(address->host));
    response->set_port(address->port);
    {
        std::lock_guard<std::mutex> lock(childrenMutex());
        m_children->push_back(std::move(child));
    }
    return grpc::Status::OK;
}

grpc::Status SpawneryImpl::Shutdown(grpc::ServerContext*, const google::protobuf::Empty*, google::protobuf::Empty*) {
    spdlog::trace("Shutdown() called");
    return common::fulfilShutdown(m_shutdown);
}

std::size_t SpawneryImpl::childCount() const {
    std::lock_guard<std::mutex> lock(childrenMutex());
    return m_children ? m_children->size() : 0;
}

}  // namespace services
