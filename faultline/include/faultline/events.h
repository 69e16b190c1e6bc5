// Message and exception events. Set the public fields, then capture().
#pragma once

#include <faultline/export.h>
#include <faultline/object.h>
#include <faultline/types.h>

#include <string>
#include <utility>

namespace sentry::events {

class FAULTLINE_EXPORT Abstract {
public:
    Abstract() = default;
    virtual ~Abstract() = default;

    // Builds one event and hands it to the reporter; true when every value
    // could be set on the event (it is handed over in any case).
    virtual bool capture() const = 0;

    std::string logger() const;
    Level level() const;

    std::string m_logger = "default";
    Level m_level = Level::Debug;
    Object extra;
    Object tags;
};

class FAULTLINE_EXPORT Message : public Abstract {
public:
    Message() = default;
    Message(std::string logger, Level level, std::string message)
        : m_message(std::move(message)) {
        m_logger = std::move(logger);
        m_level = level;
    }

    bool capture() const override;
    std::string message() const;

    std::string m_message;
};

class FAULTLINE_EXPORT Exception : public Abstract {
public:
    Exception() = default;

    bool capture() const override;
    std::string type() const;
    std::string value() const;

    std::string m_type = "Error";
    std::string m_value = "Unknown error";
};

}  // namespace sentry::events
