// The geographic position under the plot window's cursor, as QML reads it.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QVariant>

namespace plotting {

// A geographic position under the cursor; `altitude` holds a double when
// the plot window's text carries a height, else nothing.
struct Position {
    Q_GADGET
    Q_PROPERTY(double latitude MEMBER latitude)
    Q_PROPERTY(double longitude MEMBER longitude)
    Q_PROPERTY(QVariant altitude MEMBER altitude)

public:
    double latitude = 0.0;   // decimal degrees, north positive
    double longitude = 0.0;  // decimal degrees, east positive
    QVariant altitude;
};

}  // namespace plotting

Q_DECLARE_METATYPE(plotting::Position)
