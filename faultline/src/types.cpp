#include <faultline/types.h>

#include <unordered_map>

namespace sentry::utils {

std::string levelToString(Level level) {
    static const std::unordered_map<Level, std::string> texts = {
        {Level::Info, "info"},   {Level::Debug, "debug"}, {Level::Warning, "warning"},
        {Level::Error, "error"}, {Level::Fatal, "fatal"},
    };
    const auto found = texts.find(level);
    return found != texts.end() ? found->second : "debug";
}

std::string breadcrumbsTypeToString(BreadcrumbsType type) {
    static const std::unordered_map<BreadcrumbsType, std::string> texts = {
        {BreadcrumbsType::Info, "info"},
        {BreadcrumbsType::Debug, "debug"},
        {BreadcrumbsType::Error, "error"},
        {BreadcrumbsType::Navigation, "navigation"},
        {BreadcrumbsType::Http, "http"},
        {BreadcrumbsType::Query, "query"},
        {BreadcrumbsType::Transaction, "transaction"},
        {BreadcrumbsType::Ui, "ui"},
        {BreadcrumbsType::User, "user"},
    };
    const auto found = texts.find(type);
    return found != texts.end() ? found->second : "default";
}

}  // namespace sentry::utils
