/*
 * Gives each launch its own log directory and appends every message broadcast by MessageHandler to
 * standard error and to the log file in that directory. setUp() connects the writer first, then
 * makes the directories and opens the file, and keeps the reason of a failed step for
 * setupProblem(). The paths handed out later are derived from the file it stored, so they are
 * empty before that. m_writeMutex covers both the replacement of the file and the writing of a
 * line, because messages may come from several threads.
 */
#include "diagnostics/local_logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>

namespace core {

namespace {

Q_LOGGING_CATEGORY(localLogging, "LocalLogging")

constexpr const char* kLaunchDirFormat = "dd.MM.yyyy_hh-mm-ss";
constexpr const char* kLogFileName = "ui.log";

// Why the folder `path` cannot be made: what is in the way of the nearest
// existing folder above it.
QString directoryProblem(const QString& path) {
    QFileInfo existing(path);
    // Climbs one level at a time until something exists. With only "/a" present, "/a/b/c" is
    // tried, then "/a/b", then "/a". At the root the path equals its own parent, which ends the
    // loop even if nothing exists.
    while (!existing.exists() && existing.absoluteFilePath() != existing.absolutePath())
        existing = QFileInfo(existing.absolutePath());
    if (existing.exists() && !existing.isDir())
        return QStringLiteral("'%1' is a file, not a folder").arg(existing.absoluteFilePath());
    if (existing.exists() && !existing.isWritable())
        return QStringLiteral("'%1' is not writable").arg(existing.absoluteFilePath());
    return QStringLiteral("the folder can't be created");
}

void warnDirectoryFailure(const QString& path) {
    qCWarning(localLogging)
        << QStringLiteral("Failed to create a directory for the application logs. Make sure that "
                          "you have sufficient permissions for \"%1\".")
               .arg(path);
}

}  // namespace

LocalLogging* LocalLogging::instance() {
    static LocalLogging* const logging = new LocalLogging;
    return logging;
}

bool LocalLogging::setUp() {
    if (m_file) {
        qCWarning(localLogging) << "Local logging is already set up";
        return true;
    }
    // Standard error gets every line whatever happens to the file below, so a
    // failure to set up the file never swallows later messages.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Connected before any directory is tried, so the warnings of the steps below already pass
    // through writeLine().
    connectWriter();

    const QString base = logsBasePath();
    if (base.isEmpty()) return false;
    const QString logsDir = base + QStringLiteral("/logs");
    // Stores the reason and returns false, so each failing step below is a single return
    // statement. It captures logsDir by reference and must not outlive this call.
    const auto refuse = [this, &logsDir](const QString& reason) {
        m_problem = QStringLiteral("Logs can't be written in '%1': %2").arg(logsDir, reason);
        return false;
    };
    if (!createDirectory(logsDir)) return refuse(directoryProblem(logsDir));
    const QString launchDir = createLaunchDirectory(
        logsDir, QDateTime::currentDateTime().toString(QString::fromLatin1(kLaunchDirFormat)));
    // "/launch" only stands for some child of the logs folder. As it normally doesn't exist,
    // directoryProblem() climbs to the logs folder itself and reports what is wrong there.
    if (launchDir.isEmpty()) return refuse(directoryProblem(logsDir + QStringLiteral("/launch")));
    // openLogFile() stores the file object even when opening fails, which is why m_file can be
    // asked for its name in the reason.
    if (!openLogFile(launchDir + QLatin1Char('/') + QString::fromLatin1(kLogFileName)))
        return refuse(QStringLiteral("'%1' can't be opened for writing").arg(m_file->fileName()));
    m_problem.clear();
    return true;
}

QString LocalLogging::logsDirPath() const {
    if (!m_file) {
        qCWarning(localLogging) << "Log file is not created yet. Run setUp() first";
        return {};
    }
    return QFileInfo(m_file->fileName()).absolutePath();
}

QString LocalLogging::makeLogsSubdir(const QString& name) const {
    const QString dir = logsDirPath();
    if (dir.isEmpty()) return {};
    const QString path = dir + QLatin1Char('/') + name.toLower();
    // mkpath() also succeeds for a directory that already exists, so asking twice for the same
    // name gives the same path.
    return createDirectory(path) ? path : QString();
}

QString LocalLogging::formatLogLine(const LogMessage& message) {
    // The message is inserted last because each arg() call replaces the lowest marker in the whole
    // string. A "%1" inside the message would otherwise be filled by a later value.
    return QStringLiteral("[%1] [%2] [%3] %4\n")
        .arg(message.time.toString(QStringLiteral("hh:mm:ss.zzz")))
        .arg(message.category)
        .arg(messageTypeName(message.type))
        .arg(message.message);
}

QString LocalLogging::createLaunchDirectory(const QString& base, const QString& name) {
    QDir dir(base);
    // QDir::mkdir fails on an existing directory: each name is claimed once.
    for (int counter = 0; counter < 1000; ++counter) {
        // A second launch at "01.02.2025_10-20-30" finds that name taken and gets
        // "01.02.2025_10-20-30 (1)", a third one "(2)".
        const QString candidate =
            counter == 0 ? name : QStringLiteral("%1 (%2)").arg(name).arg(counter);
        if (dir.mkdir(candidate)) return dir.absoluteFilePath(candidate);
        if (!dir.exists(candidate)) break;  // failed for another reason than a taken name
    }
    warnDirectoryFailure(base + QLatin1Char('/') + name);
    return {};
}

QString LocalLogging::logsBasePath() const {
    if (!QCoreApplication::instance()) {
        qCWarning(localLogging) << "Couldn't get logs base path. Create QGuiApplication instance first";
        return {};
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName();
}

bool LocalLogging::createDirectory(const QString& path) {
    if (QDir().mkpath(path)) return true;
    warnDirectoryFailure(path);
    return false;
}

bool LocalLogging::openLogFile(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    {
        // The lock covers the swap only. The warning below is delivered to writeLine() on this
        // same thread, which takes the same non-recursive mutex, so logging while holding it would
        // deadlock.
        QMutexLocker lock(&m_writeMutex);
        m_file = std::move(file);
    }
    if (!opened) {
        qCWarning(localLogging)
            << QStringLiteral("Failed to open file with the application logs for writing. Make "
                              "sure that you have sufficient permissions for \"%1\".")
                   .arg(path);
    }
    return opened;
}

void LocalLogging::connectWriter() {
    // setUp() can be called again after a failure; a second connection would write every line
    // twice.
    if (m_writerConnected) return;
    m_writerConnected = true;
    // The direct connection writes in the thread that logged, before the logging call returns. A
    // fatal message therefore reaches the file before Qt aborts the process.
    connect(MessageHandler::instance(), &MessageHandler::messageHandled, this,
            [this](const LogMessage& message) { writeLine(message); }, Qt::DirectConnection);
}

void LocalLogging::writeLine(const LogMessage& message) {
    const QString line = formatLogLine(message);
    // One lock for both outputs keeps lines from different threads whole and in the same order in
    // each.
    QMutexLocker lock(&m_writeMutex);
    {
        QTextStream err(stderr);
        err << line;
        err.flush();
    }
    if (m_file && m_file->isOpen()) {
        QTextStream out(m_file.get());
        out << line;
        out.flush();
    }
}

QUuid studioUserId() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Misc"));
    QUuid id;
    const QVariant stored = settings.value(QStringLiteral("studioUserId"));
    if (stored.isValid()) {
        if (stored.canConvert<QUuid>()) id = stored.value<QUuid>();
        // Covers an identifier stored as text. Text that isn't a UUID gives a null id and so leads
        // to a new one below.
        if (id.isNull()) id = QUuid::fromString(stored.toString());
    }
    settings.endGroup();
    if (id.isNull()) {
        id = QUuid::createUuid();
        // The group is already closed, so the key is written with its group in front and names the
        // same entry as the one read above.
        settings.setValue(QStringLiteral("Misc/studioUserId"), QVariant::fromValue(id));
    }
    return id;
}

}  // namespace core
