// The values a sentry::Object holds. Values never change after construction,
// so one value may be shared by several objects.
#pragma once

#include "reporter_value.h"

#include <faultline/object.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace sentry::impl {

class AbstractValue {
public:
    virtual rpt_value create() const = 0;

protected:
    // Owned through shared pointers made for the concrete class.
    ~AbstractValue() = default;
};

class Bool final : public AbstractValue {
public:
    explicit Bool(bool value) : m_value(value) {}
    rpt_value create() const override;

private:
    bool m_value;
};

class Int final : public AbstractValue {
public:
    explicit Int(std::int32_t value) : m_value(value) {}
    rpt_value create() const override;

private:
    std::int32_t m_value;
};

class Double final : public AbstractValue {
public:
    explicit Double(double value) : m_value(value) {}
    rpt_value create() const override;

private:
    double m_value;
};

class String final : public AbstractValue {
public:
    explicit String(std::string value) : m_value(std::move(value)) {}
    rpt_value create() const override;

private:
    std::string m_value;
};

class ObjectImpl final : public AbstractValue {
public:
    using Entries = std::map<std::string, std::shared_ptr<AbstractValue>>;

    ObjectImpl() = default;
    explicit ObjectImpl(Entries entries) : entries(std::move(entries)) {}

    // An object of the entries in ascending key order, each made by its own
    // create(); stops at the first key that cannot be set.
    rpt_value create() const override;

    // Stores `value` under `key`, replacing a value already there.
    void insert(const std::string& key, std::shared_ptr<AbstractValue> value);
    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }

    // True when `target` is this object or is nested somewhere inside it.
    bool reaches(const ObjectImpl* target) const;

    Entries entries;
};

// The library's view of a sentry::Object's entries.
struct ObjectAccess {
    static const std::shared_ptr<ObjectImpl>& of(const sentry::Object& object) { return object.impl; }
};

}  // namespace sentry::impl
