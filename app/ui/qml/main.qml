import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Window 2.15

import Core 1.0 as Core
import UI 1.0 as UI
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The main window: the processing panel on the left, the plot browser on the
// right, the result snackbar over the plots.
QQC2.ApplicationWindow {
    id: mainWindow

    // The processing manager, made once; it starts the service factory at
    // once (null when "spawnery.json" cannot be read).
    readonly property QtObject processingManager: processingManagerFactory.makeProcessingManager()
    // The update manager, made once; it checks once the window is complete.
    readonly property Core.AutoUpdateManager updateManager: updateManagerFactory.createAutoUpdateManager()

    Core.ProcessingManagerFactory {
        id: processingManagerFactory
    }

    title: Qt.application.name + " " + Qt.application.version
    // 1152 x 700 and at least 800 x 600, but never larger than the screen
    // (an 800 x 600 screen scaled by more than 1 has less room than that).
    width: Math.min(1152, Screen.desktopAvailableWidth > 0 ? Screen.desktopAvailableWidth : 1152)
    height: Math.min(700, Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight : 700)
    minimumWidth: Math.min(800, Screen.desktopAvailableWidth > 0 ? Screen.desktopAvailableWidth : 800)
    minimumHeight: Math.min(600, Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight : 600)
    visible: true
    color: Colors.lightGray

    // Window managers that ignore the minimum size (and a display without
    // one) may still make the window smaller: it grows back at once.
    onWidthChanged: {
        if (width < minimumWidth)
            width = minimumWidth
    }
    onHeightChanged: {
        if (height < minimumHeight)
            height = minimumHeight
    }

    Component.onCompleted: {
        // The main window is the bottom of the modal stack.
        UI.ModalWindowsTracker.push(contentItem)
        if (updateManager)
            updateManager.checkForUpdates()
    }

    Core.AutoUpdateManagerFactory {
        id: updateManagerFactory
    }

    // Critical messages reach the user: known ones in the user's terms,
    // others with the offer of a technical report.
    Core.QmlMessageHandler {
        id: messageHandler

        // Opened once the current work is done: a message logged while the
        // window is being built opens its popup after the window took its
        // place at the bottom of the modal stack.
        onHandled: Qt.callLater(detailedErrorPopup.open)
        onUnhandled: Qt.callLater(internalErrorPopup.open)
    }

    AutoUpdatePopup {
        id: autoUpdatePopup
        objectName: "autoUpdatePopup"
        autoUpdateManager: mainWindow.updateManager
    }

    DetailedErrorPopup {
        id: detailedErrorPopup
        objectName: "detailedErrorPopup"
        titleText: messageHandler.title
        contentText: messageHandler.text
    }

    InternalErrorPopup {
        id: internalErrorPopup
        objectName: "internalErrorPopup"
    }

    // Holds the focus: every key goes to the plot browser first; Ctrl+Q quits.
    Item {
        id: keyHandler

        anchors.fill: parent
        focus: true

        Keys.forwardTo: [plotBrowser]
        Keys.onPressed: {
            if (event.key === Qt.Key_Q && (event.modifiers & Qt.ControlModifier)) {
                event.accepted = true
                Qt.quit()
            }
        }

        SplitView {
            id: splitView

            anchors.fill: parent
            handleColor: Colors.lightGray

            ProcessingPanel {
                id: processingPanel
                objectName: "processingPanel"

                SplitView.preferredWidth: 360
                SplitView.minimumWidth: 290
                SplitView.maximumWidth: mainWindow.width / 2
                manager: mainWindow.processingManager

                onProcessingStarted: resultSnackbar.close()
                onProcessingFinished: plotBrowser.appendProcessingResults(results)
                onProcessingFinishedWithMessage: {
                    plotBrowser.appendProcessingResults(results)
                    if (message.length === 0)
                        return
                    resultSnackbar.text = message
                    resultSnackbar.status = status
                    resultSnackbar.open()
                }
            }

            PlotBrowserView {
                id: plotBrowser
                objectName: "plotBrowser"

                SplitView.fillWidth: true

                ProcessingResultSnackbar {
                    id: resultSnackbar
                    objectName: "resultSnackbar"
                    x: 13.5
                    y: plotBrowser.tabBar.y + plotBrowser.tabBar.height + 11
                }
            }
        }
    }
}
