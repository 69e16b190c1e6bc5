// What a solution file chosen as the base position holds, found out as soon
// as the user chooses it: its single base coordinate. Created by QML inside
// its panel.
//
// Writing a path starts the check on the global thread pool; only the newest
// check's result is kept. Failures are warnings in the class's logging
// category and empty results, delivered through the same signal as a success.
#pragma once

#include "inputs/preprocessor_checks.h"
#include "inputs/watched_check.h"

#include <QObject>
#include <QString>

namespace core {

class BaseCoordinatePreprocessor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString posFile READ posFile WRITE setPosFile NOTIFY posFileChanged)
    Q_PROPERTY(bool convertedSuccessfully READ convertedSuccessfully NOTIFY resultChanged)
    Q_PROPERTY(double latitude READ latitude NOTIFY resultChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY resultChanged)
    Q_PROPERTY(double height READ height NOTIFY resultChanged)
public:
    explicit BaseCoordinatePreprocessor(QObject* parent = nullptr);
    ~BaseCoordinatePreprocessor() override;

    // Empty again once a parse has ended, so that the same file can be
    // handed over again.
    QString posFile() const { return m_posFile; }
    // Stores and notifies (also an unchanged path), then parses the file.
    void setPosFile(const QString& posFile);

    bool convertedSuccessfully() const { return m_result.convertedSuccessfully; }
    double latitude() const { return m_result.latitude; }
    double longitude() const { return m_result.longitude; }
    double height() const { return m_result.height; }

Q_SIGNALS:
    void posFileChanged();
    void resultChanged();

private:
    void handleResult(const PosFileParseResult& result);

    QString m_posFile;
    PosFileParseResult m_result;
    WatchedCheck<PosFileParseResult> m_check;
};

}  // namespace core
