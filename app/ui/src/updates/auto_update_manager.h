// The update check that the main window runs once per start: the update
// information document, the maintenance tool's answer and the release notes.
// QML shows the release notes in a popup and starts the update from there.
#pragma once

#include <QObject>
#include <QString>

namespace core {

class AutoUpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString newVersion READ newVersion NOTIFY newVersionChanged)
    Q_PROPERTY(QString releaseNotesText READ releaseNotesText NOTIFY releaseNotesTextChanged)
public:
    using QObject::QObject;

    // Downloads the document, asks the maintenance tool and, when it offers
    // the release, downloads the release notes; updatesAvailable() follows.
    // Does nothing (one info line) while no document address is set.
    Q_INVOKABLE virtual void checkForUpdates() = 0;
    // Starts the maintenance tool's updater: true once it runs, false (with
    // the critical "Failed to start the updater") when it could not start.
    Q_INVOKABLE virtual bool startUpdate() = 0;
    virtual QString newVersion() const = 0;
    virtual QString releaseNotesText() const = 0;

Q_SIGNALS:
    void updatesAvailable();
    void newVersionChanged();
    void releaseNotesTextChanged();
};

}  // namespace core
