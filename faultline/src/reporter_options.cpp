#include "reporter_options.h"

#include <new>

rpt_options* rpt_options_new() { return new (std::nothrow) rpt_options(); }

void rpt_options_free(rpt_options* options) { delete options; }

void rpt_options_set_dsn(rpt_options* options, const std::string& dsn) {
    if (options) options->dsn = dsn;
}

void rpt_options_set_handler_path(rpt_options* options, const std::string& path) {
    if (options) options->handler_path = path;
}

void rpt_options_set_database_path(rpt_options* options, const std::string& path) {
    if (options) options->database_path = path;
}

void rpt_options_add_attachment(rpt_options* options, const std::string& path) {
    if (options) options->attachments.push_back(path);
}

void rpt_options_set_symbolize_stacktraces(rpt_options* options, int enabled) {
    if (options) options->symbolize_stacktraces = enabled != 0;
}

void rpt_options_set_environment(rpt_options* options, const std::string& environment) {
    if (options) options->environment = environment;
}

void rpt_options_set_release(rpt_options* options, const std::string& release) {
    if (options) options->release = release;
}

void rpt_options_set_debug(rpt_options* options, int enabled) {
    if (options) options->debug = enabled != 0;
}

void rpt_options_set_auto_session_tracking(rpt_options* options, int enabled) {
    if (options) options->auto_session_tracking = enabled != 0;
}

void rpt_options_set_http_proxy(rpt_options* options, const std::string& proxy) {
    if (options) options->http_proxy = proxy;
}

void rpt_options_set_ca_certs(rpt_options* options, const std::string& path) {
    if (options) options->ca_certs = path;
}

void rpt_options_set_sample_rate(rpt_options* options, double rate) {
    if (options) options->sample_rate = rate;
}

void rpt_options_set_system_crash_reporter_enabled(rpt_options* options, int enabled) {
    if (options) options->system_crash_reporter = enabled != 0;
}
