// An angle split into degrees, minutes and seconds, readable and writable
// from QML as a property value.
#pragma once

#include <QMetaType>
#include <QObject>

namespace core {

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

}  // namespace core

Q_DECLARE_METATYPE(core::Dms)
