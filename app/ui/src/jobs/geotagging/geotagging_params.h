// Parameters of one geotagging of photographs.
#pragma once

#include "params/stored_property.h"

#include <QObject>
#include <QString>

namespace core {

class GeotaggingParams : public QObject {
    Q_OBJECT
public:
    explicit GeotaggingParams(QObject* parent = nullptr) : QObject(parent) {}

private:
    VEXAL_STORED_PROPERTY(QString, eventsFilePath, setEventsFilePath);
    VEXAL_STORED_PROPERTY(QString, imagesDirPath, setImagesDirPath);
    VEXAL_STORED_PROPERTY(QString, resultsDirPath, setResultsDirPath);
};

}  // namespace core

// The read-only pointer that QML hands to native invokables.
Q_DECLARE_METATYPE(const core::GeotaggingParams*)
