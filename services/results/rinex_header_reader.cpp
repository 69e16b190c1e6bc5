/*
 * Sets up and releases one engine record, keeping it only when both allocation and initialisation
 * succeed.
 */
#include "services/results/rinex_header_reader.h"

#include <new>

#include "rinex/rinex.h"

namespace daravowrapper {

void RinexHeaderReader::Release::operator()(rnxctr_t* record) const {
    free_rnxctr(record);
    delete record;
}

RinexHeaderReader::RinexHeaderReader() {
    // Zero-filled, as init_rnxctr and free_rnxctr expect.
    std::unique_ptr<rnxctr_t, Release> record(new (std::nothrow) rnxctr_t());
    // If init_rnxctr fails, `record` still owns the memory and releases it.
    if (record && init_rnxctr(record.get(), "")) m_record = std::move(record);
}

}  // namespace daravowrapper
