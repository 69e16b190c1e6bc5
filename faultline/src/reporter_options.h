// Options of the reporter, filled by the client and copied by rpt_init, so
// the caller may free them at any time afterwards.
#pragma once

#include <string>
#include <vector>

struct rpt_options {
    std::string dsn;
    std::string handler_path;   // UTF-8; when set, the crash handler is installed
    std::string database_path;  // UTF-8; events and crash markers are written here
    std::vector<std::string> attachments;
    std::string environment;
    std::string release;
    std::string http_proxy;
    std::string ca_certs;
    double sample_rate = 1.0;
    bool symbolize_stacktraces = false;
    bool debug = false;
    bool auto_session_tracking = false;
    bool system_crash_reporter = false;
};

rpt_options* rpt_options_new();
void rpt_options_free(rpt_options* options);

void rpt_options_set_dsn(rpt_options* options, const std::string& dsn);
void rpt_options_set_handler_path(rpt_options* options, const std::string& path);
void rpt_options_set_database_path(rpt_options* options, const std::string& path);
void rpt_options_add_attachment(rpt_options* options, const std::string& path);
void rpt_options_set_symbolize_stacktraces(rpt_options* options, int enabled);
void rpt_options_set_environment(rpt_options* options, const std::string& environment);
void rpt_options_set_release(rpt_options* options, const std::string& release);
void rpt_options_set_debug(rpt_options* options, int enabled);
void rpt_options_set_auto_session_tracking(rpt_options* options, int enabled);
void rpt_options_set_http_proxy(rpt_options* options, const std::string& proxy);
void rpt_options_set_ca_certs(rpt_options* options, const std::string& path);
void rpt_options_set_sample_rate(rpt_options* options, double rate);
void rpt_options_set_system_crash_reporter_enabled(rpt_options* options, int enabled);
