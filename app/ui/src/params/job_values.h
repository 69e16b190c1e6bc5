// Small value types of the job parameters, readable and writable from QML as
// property values: an antenna (type name and height), a receiver position
// (three axes read according to the position option), an angle split into
// degrees, minutes and seconds, and the signal-to-noise masks of the two
// frequencies.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace core {

class AntennaParams {
    Q_GADGET
    Q_PROPERTY(QString type READ type WRITE setType)
    Q_PROPERTY(double height READ height WRITE setHeight)
public:
    AntennaParams() = default;
    AntennaParams(const QString& type, double height) : m_type(type), m_height(height) {}

    // Antenna type as written in RINEX and ANTEX: antenna code and radome.
    QString type() const { return m_type; }
    void setType(const QString& type);
    // Antenna height (m).
    double height() const { return m_height; }
    void setHeight(double height);

private:
    QString m_type;
    double m_height = 0.0;
};

// Equal type texts and heights equal to 12 significant digits
// (|a - b| * 1e12 <= min(|a|, |b|), so 0.0 equals only 0.0).
bool operator==(const AntennaParams& a, const AntennaParams& b);
bool operator!=(const AntennaParams& a, const AntennaParams& b);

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

class Dms {
    Q_GADGET
    Q_PROPERTY(double degrees READ degrees WRITE setDegrees)
    Q_PROPERTY(double minutes READ minutes WRITE setMinutes)
    Q_PROPERTY(double seconds READ seconds WRITE setSeconds)
public:
    Dms() = default;
    Dms(double degrees, double minutes, double seconds) : m_degrees(degrees), m_minutes(minutes), m_seconds(seconds) {}

    double degrees() const { return m_degrees; }
    void setDegrees(double value);
    double minutes() const { return m_minutes; }
    void setMinutes(double value);
    double seconds() const { return m_seconds; }
    void setSeconds(double value);

private:
    double m_degrees = 0.0;
    double m_minutes = 0.0;
    double m_seconds = 0.0;
};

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

// Registers T's meta type under `name` unless a type of that name exists.
template <typename T>
void registerValueTypeOnce(const char* name) {
    if (QMetaType::type(name) == QMetaType::UnknownType) qRegisterMetaType<T>(name);
}

// Registers the four value types above under their full names ("core::Dms",
// ...) unless they are known already. QML needs them before any invokable
// returns one.
void registerJobValueTypes();

}  // namespace core

Q_DECLARE_METATYPE(core::AntennaParams)
Q_DECLARE_METATYPE(core::ReceiverPosition)
Q_DECLARE_METATYPE(core::Dms)
Q_DECLARE_METATYPE(core::SnrMask)
