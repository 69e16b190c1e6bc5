// Collects what the code under test logs through the default logger.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace services::spawnery::testing {

// Swaps the process-wide default logger for one that writes to memory while the object lives, then
// puts the previous one back. Nested captures must end in reverse order, or a finished capture
// becomes the default again.
class LogCapture {
public:
    LogCapture() : m_sink(std::make_shared<Sink>()), m_previous(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
        logger->set_pattern("[%l] %v");
        // Trace is the lowest level, so no message is filtered out before it reaches the sink.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, each as "[level] message\n".
    std::string text() const { return m_sink->text(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() const {
            // base_sink holds its own mutex around sink_it_ but not around this call, so the text
            // needs a lock of its own while other threads log.
            std::lock_guard<std::mutex> lock(m_textMutex);
            return m_text;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            std::lock_guard<std::mutex> lock(m_textMutex);
            m_text.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

    private:
        mutable std::mutex m_textMutex;
        std::string m_text;
    };

    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace services::spawnery::testing
