// A receiver position of the job parameters, readable and writable from QML
// as a property value: three axes read according to the position option.
#pragma once

#include <QMetaType>
#include <QObject>

namespace core {

// Latitude, longitude (degrees), height (m) or ECEF X, Y, Z (m).
class ReceiverPosition {
    Q_GADGET
    Q_PROPERTY(double axis1 READ axis1 WRITE setAxis1)
    Q_PROPERTY(double axis2 READ axis2 WRITE setAxis2)
    Q_PROPERTY(double axis3 READ axis3 WRITE setAxis3)
public:
    ReceiverPosition() = default;
    ReceiverPosition(double axis1, double axis2, double axis3) : m_axis1(axis1), m_axis2(axis2), m_axis3(axis3) {}

    double axis1() const { return m_axis1; }
    void setAxis1(double value);
    double axis2() const { return m_axis2; }
    void setAxis2(double value);
    double axis3() const { return m_axis3; }
    void setAxis3(double value);

private:
    double m_axis1 = 0.0;
    double m_axis2 = 0.0;
    double m_axis3 = 0.0;
};

// All three axes exactly equal.
bool operator==(const ReceiverPosition& a, const ReceiverPosition& b);
bool operator!=(const ReceiverPosition& a, const ReceiverPosition& b);

}  // namespace core

Q_DECLARE_METATYPE(core::ReceiverPosition)
