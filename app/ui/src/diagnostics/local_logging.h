// The per-launch log: a directory per start of the program under
// <generic data location>/<organisation>/<application>/logs/, named by the
// start time, holding "ui.log". Every broadcast log message is written as one
// line to standard error and to that file.
#pragma once

#include "diagnostics/message_handler.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace core {

class LocalLogging : public QObject {
    Q_OBJECT
public:
    static LocalLogging* instance();

    // Creates the launch directory and "ui.log" and starts writing; true when
    // logging to the file runs (or already ran). Whatever the outcome, every
    // later message is written to standard error.
    bool setUp();

    // Why setUp() could not make the launch's log file, in a user's words
    // ("Logs can't be written in '<folder>': <reason>"); empty when it runs
    // (or before setUp()).
    QString setupProblem() const { return m_problem; }

    // Absolute path of the launch directory, empty before a log file exists.
    QString logsDirPath() const;

    // Creates <launch directory>/<name in lower case> and returns it; empty on
    // failure.
    QString makeLogsSubdir(const QString& name) const;

    // "[hh:mm:ss.zzz] [category] [level] message\n"; markers such as "%1" in
    // the message stay as they are.
    static QString formatLogLine(const LogMessage& message);

    // Creates a fresh directory `base`/`name`, or `base`/`name (N)` with the
    // first free N when that name is taken (a launch in the same second); the
    // name is claimed atomically, so two programs never share a directory.
    // Empty on failure (with the warning).
    static QString createLaunchDirectory(const QString& base, const QString& name);

private:
    LocalLogging() = default;

    QString logsBasePath() const;
    static bool createDirectory(const QString& path);
    bool openLogFile(const QString& path);
    void connectWriter();
    void writeLine(const LogMessage& message);

    std::unique_ptr<QFile> m_file;
    QString m_problem;
    bool m_writerConnected = false;
    QMutex m_writeMutex;
};

// The persistent user identifier (settings group "Misc", key "studioUserId"),
// created and stored on first need; a stored value that is not a UUID is
// replaced by a new one.
QUuid studioUserId();

}  // namespace core
