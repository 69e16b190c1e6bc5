// An antenna of the job parameters, readable and writable from QML as a
// property value: its type name and its height.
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

}  // namespace core

Q_DECLARE_METATYPE(core::AntennaParams)
