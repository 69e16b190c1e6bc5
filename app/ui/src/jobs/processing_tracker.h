// The QML-visible tracker of one job: the processing manager returns one the
// moment a job is requested and later hands it the job's service client (its
// tracking source), whose progress, result and errors the tracker turns into
// read-only properties.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace core {

class ProcessingTracker : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressValueChanged)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY indeterminateChanged)
    Q_PROPERTY(QVariant result READ result NOTIFY resultChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString logFilePath READ logFilePath NOTIFY logFilePathChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
public:
    enum class State { Undefined = 0, NotStarted = 1, Running = 2, Failed = 3, Aborted = 4, Finished = 5 };
    Q_ENUM(State)

    explicit ProcessingTracker(QObject* parent = nullptr);
    ~ProcessingTracker() override;

    // Fraction done, 0 to 1, as the service reports it.
    double progressValue() const { return m_progressValue; }
    // True while the service cannot say how far the job has come.
    bool indeterminate() const { return m_indeterminate; }
    // The job's result files, in the concrete tracker's form; invalid until a
    // result arrived.
    QVariant result() const { return m_result; }
    // The progress text, later the job's error text.
    QString message() const { return m_message; }
    State state() const { return m_state; }
    // The log file the job's service writes; empty when it has none of its
    // own (no launch log folder).
    QString logFilePath() const { return m_logFilePath; }
    // Set by the processing manager when it asks for the job's service.
    void setLogFilePath(const QString& path);
    // Why the job failed, as it was reported (the service's error text, or
    // the error of fail()); empty unless the state is Failed.
    QString failure() const { return m_failure; }
    // Finished, Failed or Aborted: the tracker follows no job any more.
    bool hasEnded() const;

    // Takes `source` (the job's service client), starts the job on it and
    // owns it: true. False when the tracker refuses it (another class, a
    // source already held, or a job that has ended); the caller keeps it.
    virtual bool setTrackingSource(QObject* source) = 0;
    // Drops and deletes the source held, which shuts its service down.
    virtual void releaseTrackingSource();
    // Asks the service to abort the job; the state follows the service's
    // answer. Without a service yet the job ends Aborted at once.
    Q_INVOKABLE virtual void abort() = 0;
    virtual const QLoggingCategory& loggingCategory() const = 0;
    // Ends the job Failed: `error` as its failure, the state, then `error`
    // as a critical message in the tracker's category, then the source is
    // released. `message` stays.
    virtual void fail(const QString& error);

Q_SIGNALS:
    void progressValueChanged();
    void indeterminateChanged();
    void resultChanged();
    void messageChanged();
    void stateChanged();
    void logFilePathChanged();
    void failureChanged();

protected:
    // Each stores the value and emits its signal only when the value changed
    // (a NaN progress always counts as a change).
    void setProgressValue(double value);
    void setIndeterminate(bool value);
    void setResult(const QVariant& value);
    void setMessage(const QString& value);
    void setState(State value);
    void setFailure(const QString& value);

    QObject* trackingSource() const { return m_trackingSource.get(); }
    void takeTrackingSource(QObject* source) { m_trackingSource.reset(source); }

private:
    std::unique_ptr<QObject> m_trackingSource;
    double m_progressValue = 0.0;
    bool m_indeterminate = false;
    QVariant m_result;
    QString m_message;
    State m_state = State::Undefined;
    QString m_logFilePath;
    QString m_failure;
};

}  // namespace core
