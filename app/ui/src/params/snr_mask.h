// The signal-to-noise masks of the two frequencies, readable and writable
// from QML as a property value.
#pragma once

#include <QMetaType>
#include <QObject>

namespace core {

// Signal-to-noise masks (dB-Hz) of the first and the second frequency; the
// holder sets both (a mask made on its own holds 0 and 0).
class SnrMask {
    Q_GADGET
    Q_PROPERTY(int l1 READ l1 WRITE setL1)
    Q_PROPERTY(int l2 READ l2 WRITE setL2)
public:
    SnrMask() = default;
    SnrMask(int l1, int l2) : m_l1(l1), m_l2(l2) {}

    int l1() const { return m_l1; }
    void setL1(int value);
    int l2() const { return m_l2; }
    void setL2(int value);

private:
    int m_l1 = 0;
    int m_l2 = 0;
};

bool operator==(const SnrMask& a, const SnrMask& b);
bool operator!=(const SnrMask& a, const SnrMask& b);

}  // namespace core

Q_DECLARE_METATYPE(core::SnrMask)
