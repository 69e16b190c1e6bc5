// Captures the engine trace of a block of code into a private file, so that
// tests can check which rejections and warnings were reported.
#pragma once

#include <string>

#include "common/trace.h"
#include "test_data.h"

class TraceCapture {
public:
    explicit TraceCapture(int level = 2) {
        path_ = dir_.file("engine.trace");
        trace_open_file(path_.c_str());
        previous_level_ = trace_get_level();
        trace_set_level(level);
    }
    ~TraceCapture() { stop(); }
    // Ends the capture (once) and returns everything traced.
    std::string text() {
        stop();
        return vexal::testing::read_file(path_);
    }
    // Lines of the capture that contain `needle`.
    int count(const std::string& needle) {
        const std::string t = text();
        int n = 0;
        for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) n++;
        return n;
    }

private:
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        trace_close_file();
        trace_set_level(previous_level_);
    }
    vexal::testing::TempDir dir_;
    std::string path_;
    int previous_level_ = 0;
    bool stopped_ = false;
};
