// Option lists of the panels' combo boxes and check-box groups: enum values
// as ints, in declaration (ascending value) order.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace core {

class QmlModels : public QObject {
    Q_OBJECT
public:
    explicit QmlModels(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QVariantList rinexVersions() const;
    // GPS to IRN: without NONE, LEO and ALL.
    Q_INVOKABLE QVariantList navigationSystems() const;
    Q_INVOKABLE QVariantList positioningOptions() const;
    Q_INVOKABLE QVariantList positioningModes() const;
    Q_INVOKABLE QVariantList filterTypes() const;
    // "gps", "glo" and "bds": the values of GpsAr, GloAr and BdsAr.
    Q_INVOKABLE QVariantMap ambiguityResolutions() const;
    Q_INVOKABLE QVariantList solutionFormats() const;
    Q_INVOKABLE QVariantList timeFormats() const;
    Q_INVOKABLE QVariantList latLonFormats() const;
    Q_INVOKABLE QVariantList solutionsForStaticMode() const;
    Q_INVOKABLE QVariantList debugTraceLevels() const;
    // Single, Float, Fix: without NoQuality and AllQuality.
    Q_INVOKABLE QVariantList qualityValues() const;
    // Every model, Unknown last.
    Q_INVOKABLE QVariantList receiverTypes() const;
};

}  // namespace core
