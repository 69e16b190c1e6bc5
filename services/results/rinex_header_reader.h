// Owner of one engine RINEX control record for header probes and whole-file
// reads: created zero-filled and initialised empty, released (buffers, then
// the record) when the holder goes away.
#pragma once

#include <memory>

struct rnxctr_t;

namespace daravowrapper {

class RinexHeaderReader {
public:
    RinexHeaderReader();
    ~RinexHeaderReader() = default;
    RinexHeaderReader(const RinexHeaderReader&) = delete;
    RinexHeaderReader& operator=(const RinexHeaderReader&) = delete;
    RinexHeaderReader(RinexHeaderReader&&) noexcept = default;
    RinexHeaderReader& operator=(RinexHeaderReader&&) noexcept = default;

    // The record; null when memory ran out while it was set up.
    rnxctr_t* get() const { return m_record.get(); }
    explicit operator bool() const { return m_record != nullptr; }

private:
    struct Release {
        void operator()(rnxctr_t* record) const;
    };
    std::unique_ptr<rnxctr_t, Release> m_record;
};

}  // namespace daravowrapper
