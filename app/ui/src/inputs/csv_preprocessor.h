// What a points CSV holds, found out as soon as the user chooses it: the
// collected points, all and valid, and why the table cannot be averaged.
// Created by QML inside its panel.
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

class CsvPreprocessor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(int totalPoints READ totalPoints NOTIFY csvInfoUpdated)
    Q_PROPERTY(int validPoints READ validPoints NOTIFY csvInfoUpdated)
    // Why the stop-and-go job could not average the file, in the user's
    // words; empty while the check runs and when it can.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    // The check of the current file has ended and found it can be averaged.
    Q_PROPERTY(bool usable READ usable NOTIFY problemChanged)
public:
    explicit CsvPreprocessor(QObject* parent = nullptr);
    ~CsvPreprocessor() override;

    QString file() const { return m_file; }
    // An unchanged path does nothing.
    void setFile(const QString& file);

    int totalPoints() const { return m_result.totalPoints; }
    int validPoints() const { return m_result.validPoints; }
    QString problem() const { return m_problem; }
    bool usable() const { return m_usable; }

Q_SIGNALS:
    void fileChanged();
    void csvInfoUpdated();
    void problemChanged();

private:
    void handleResult(const CsvProcessingResult& result);
    void setProblem(const QString& problem, bool usable);

    QString m_file;
    CsvProcessingResult m_result;
    QString m_problem;
    bool m_usable = false;
    WatchedCheck<CsvProcessingResult> m_check;
};

}  // namespace core
