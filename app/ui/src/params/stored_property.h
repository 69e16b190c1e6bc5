// Stored properties of the job parameter objects.
//
// VEXAL_STORED_PROPERTY(Type, name, setter) declares, in a QObject class:
//   - Q_PROPERTY(Type name READ name WRITE setter NOTIFY nameChanged),
//   - the getter `Type name() const`,
//   - the setter `void setter(const Type&)`, which stores the value and emits
//     `nameChanged()` once only when it differs from the stored one
//     (operator== of the type),
//   - the signal `void nameChanged()`,
//   - the member `m_name`, last, so that a use ends with `;` or with the
//     member's initialiser:
//         VEXAL_STORED_PROPERTY(double, elevationMask, setElevationMask) = 15.0;
// Properties and signals keep the order of the uses in the meta-object. The
// macro leaves the class in its private section.
#pragma once

#include <QObject>

#define VEXAL_STORED_PROPERTY(Type, name, setter)                   \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed) \
public:                                                             \
    Type name() const { return m_##name; }                          \
    void setter(const Type& value) {                                \
        if (m_##name == value) return;                              \
        m_##name = value;                                           \
        Q_EMIT name##Changed();                                     \
    }                                                               \
    Q_SIGNAL void name##Changed();                                  \
                                                                    \
private:                                                            \
    Type m_##name
