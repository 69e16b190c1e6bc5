// Small value types of the job parameters, readable and writable from QML as
// property values: an antenna (type name and height), a receiver position
// (three axes read according to the position option), an angle split into
// degrees, minutes and seconds, and the signal-to-noise masks of the two
// frequencies. This header gathers the four and registers them.
#pragma once

#include "params/antenna_params.h"
#include "params/dms.h"
#include "params/receiver_position.h"
#include "params/snr_mask.h"

#include <QMetaType>

namespace core {

// Registers T's meta type under `name` unless a type of that name exists.
template <typename T>
void registerValueTypeOnce(const char* name) {
    if (QMetaType::type(name) == QMetaType::UnknownType) qRegisterMetaType<T>(name);
}

// Registers the four value types under their full names ("core::Dms",
// ...) unless they are known already. QML needs them before any invokable
// returns one.
void registerJobValueTypes();

}  // namespace core
