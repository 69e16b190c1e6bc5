/*
 * Keeps a tree of typed values and turns it into reporter values on demand. Object holds a shared
 * ObjectImpl; its insert overloads wrap a value in the matching node, and create() walks the tree.
 * Nested objects are shared, not copied, so the tree must stay free of loops.
 */
#include <faultline/object.h>

#include "values.h"

namespace sentry {

namespace impl {

rpt_value Bool::create() const { return rpt_value_new_bool(m_value ? 1 : 0); }

rpt_value Int::create() const { return rpt_value_new_int32(m_value); }

rpt_value Double::create() const { return rpt_value_new_double(m_value); }

rpt_value String::create() const { return rpt_value_new_string(m_value); }

rpt_value ObjectImpl::create() const {
    rpt_value object = rpt_value_new_object();
    // An entry that cannot be set ends the loop, and the object built so far is returned.
    for (const auto& [key, value] : entries)
        if (rpt_value_set_by_key(object, key.c_str(), value->create()) != 0) break;
    return object;
}

void ObjectImpl::insert(const std::string& key, std::shared_ptr<AbstractValue> value) {
    entries[key] = std::move(value);
}

bool ObjectImpl::reaches(const ObjectImpl* target) const {
    if (this == target) return true;
    for (const auto& entry : entries) {
        const auto* nested = dynamic_cast<const ObjectImpl*>(entry.second.get());
        if (nested && nested->reaches(target)) return true;
    }
    return false;
}

}  // namespace impl

Object::Object() : impl(std::make_shared<impl::ObjectImpl>()) {}

// Copies only the entry map: later inserts into one object do not show in the other, but nested
// objects remain shared.
Object::Object(const Object& other) : impl(std::make_shared<impl::ObjectImpl>(other.impl->entries)) {}

Object::~Object() = default;

void Object::insert(const std::string& key, const std::string& value) {
    impl->insert(key, std::make_shared<impl::String>(value));
}

// Without this overload a string literal would pick the bool one, as pointer to bool beats a
// user-defined conversion. Null is stored as an empty string.
void Object::insert(const std::string& key, const char* value) {
    impl->insert(key, std::make_shared<impl::String>(value ? value : ""));
}

void Object::insert(const std::string& key, int value) {
    impl->insert(key, std::make_shared<impl::Int>(value));
}

void Object::insert(const std::string& key, double value) {
    impl->insert(key, std::make_shared<impl::Double>(value));
}

void Object::insert(const std::string& key, bool value) {
    impl->insert(key, std::make_shared<impl::Bool>(value));
}

// After b.insert("k", a), the call a.insert("k", b) returns false and changes nothing.
bool Object::insert(const std::string& key, const Object& value) {
    // An object inside itself would never end when the event is built.
    if (value.impl->reaches(impl.get())) return false;
    // Shared with the caller's object, so later inserts into that one show up here too.
    impl->insert(key, value.impl);
    return true;
}

bool Object::empty() const { return impl->empty(); }

std::size_t Object::size() const { return impl->size(); }

}  // namespace sentry
