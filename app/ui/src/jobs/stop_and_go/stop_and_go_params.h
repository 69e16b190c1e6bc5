// Parameters of one stop-and-go averaging: a solution file averaged over the
// collection windows of a points CSV.
#pragma once

#include "params/stored_property.h"

#include <QObject>
#include <QString>

namespace core {

class StopAndGoParams : public QObject {
    Q_OBJECT
public:
    // Bits of qualityFilter: single, float and fixed solutions.
    enum class Quality { NoQuality = 0, Single = 1, Float = 2, Fix = 4, AllQuality = 255 };
    Q_ENUM(Quality)

    explicit StopAndGoParams(QObject* parent = nullptr) : QObject(parent) {}

private:
    VEXAL_STORED_PROPERTY(QString, pointsCsv, setPointsCsv);
    VEXAL_STORED_PROPERTY(QString, solutionFile, setSolutionFile);
    // Points-CSV columns with the start and the end of each collection window.
    VEXAL_STORED_PROPERTY(QString, collStartName, setCollStartName) = QStringLiteral("Averaging start");
    VEXAL_STORED_PROPERTY(QString, collEndName, setCollEndName) = QStringLiteral("Averaging end");
    // Bit set of Quality.
    VEXAL_STORED_PROPERTY(int, qualityFilter, setQualityFilter) = static_cast<int>(Quality::NoQuality);
};

}  // namespace core

// The read-only pointer that QML hands to native invokables.
Q_DECLARE_METATYPE(const core::StopAndGoParams*)
