// A key/value object for the extra data and the tags of an event. Keys stay
// in ascending order; inserting a key that is present replaces its value.
#pragma once

#include <faultline/export.h>

#include <cstddef>
#include <memory>
#include <string>

namespace sentry {

namespace impl {
class ObjectImpl;
struct ObjectAccess;
}

class FAULTLINE_EXPORT Object {
public:
    Object();
    // A new object with the same entries; inserting into either one later
    // does not change the other.
    Object(const Object& other);
    // Assignment shares: both objects then refer to the same entries.
    Object& operator=(const Object& other) = default;
    ~Object();

    void insert(const std::string& key, const std::string& value);
    void insert(const std::string& key, const char* value);
    void insert(const std::string& key, int value);
    void insert(const std::string& key, double value);
    void insert(const std::string& key, bool value);
    // Stores `value` itself, not a copy: entries added to it before the event
    // is captured are sent too. Returns false (and stores nothing) when the
    // insertion would make an object contain itself.
    bool insert(const std::string& key, const Object& value);

    bool empty() const;
    std::size_t size() const;

private:
    friend struct impl::ObjectAccess;

    std::shared_ptr<impl::ObjectImpl> impl;
};

}  // namespace sentry
