import QtQuick 2.15

// The side pane's processing panel. This one has no pages yet: it offers
// the panel's interface to the main window and starts no job.
Item {
    id: root

    property QtObject manager: null

    signal processingStarted()
    signal processingFinished(var results)
    signal processingFinishedWithMessage(var results, string message, int status)
}
