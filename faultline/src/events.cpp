/*
 * Builds event and breadcrumb values and hands them to the reporter. Each capture() makes its own
 * body and leaves level, logger, extra and tags to captureEvent, which passes the finished event
 * to rpt_capture_event. A part that cannot be set does not stop the others: the event still goes
 * out, and the result is false.
 */
#include <faultline/breadcrumb.h>
#include <faultline/events.h>

#include "reporter_core.h"
#include "values.h"

namespace sentry {

namespace {

bool setText(rpt_value& object, const char* key, const std::string& text) {
    return rpt_value_set_by_key(object, key, rpt_value_new_string(text)) == 0;
}

bool setObject(rpt_value& event, const char* key, const Object& object) {
    // An empty object leaves the key out of the event and counts as success.
    if (object.empty()) return true;
    return rpt_value_set_by_key(event, key, impl::ObjectAccess::of(object)->create()) == 0;
}

// Sets level and logger, the event's own part (`body` under `bodyKey`), then
// extra and tags, and hands the event over whatever happened before.
bool captureEvent(const events::Abstract& source, const char* bodyKey, rpt_value body, bool bodyOk) {
    try {
        rpt_value event = rpt_value_new_event();
        bool ok = setText(event, "level", utils::levelToString(source.m_level));
        // The call stands before `&& ok` so that it runs even after a failure; the other way round
        // it would be skipped.
        ok = setText(event, "logger", source.m_logger) && ok;
        ok = bodyOk && ok;
        ok = rpt_value_set_by_key(event, bodyKey, std::move(body)) == 0 && ok;
        ok = setObject(event, "extra", source.extra) && ok;
        ok = setObject(event, "tags", source.tags) && ok;
        // The result tells whether the parts were set; what the reporter does with the event, such
        // as dropping it by the sample rate, does not change it.
        rpt_capture_event(std::move(event));
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace

namespace events {

std::string Abstract::logger() const { return m_logger; }

Level Abstract::level() const { return m_level; }

// Yields {"message": {"message": m_message}} within the event.
bool Message::capture() const {
    rpt_value body = rpt_value_new_object();
    const bool ok = setText(body, "message", m_message);
    return captureEvent(*this, "message", std::move(body), ok);
}

std::string Message::message() const { return m_message; }

bool Exception::capture() const {
    rpt_value body = rpt_value_new_object();
    bool ok = setText(body, "type", m_type);
    ok = setText(body, "value", m_value) && ok;
    return captureEvent(*this, "exception", std::move(body), ok);
}

std::string Exception::type() const { return m_type; }

std::string Exception::value() const { return m_value; }

}  // namespace events

Breadcrumb::Breadcrumb(BreadcrumbsType type, Level level, const std::string& category,
                       const std::string& message)
    : type(type), level(level), category(category), message(message) {}

bool Breadcrumb::push() const { return push(type, level, category, message); }

// The crumb joins the reporter's scope instead of being an event: it waits there for later
// captures, even while the reporter is stopped.
bool Breadcrumb::push(BreadcrumbsType type, Level level, const std::string& category,
                      const std::string& message) {
    try {
        rpt_value crumb = rpt_value_new_breadcrumb(utils::breadcrumbsTypeToString(type), message);
        bool ok = setText(crumb, "category", category);
        ok = setText(crumb, "level", utils::levelToString(level)) && ok;
        rpt_add_breadcrumb(std::move(crumb));
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace sentry
