import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15

import Core 1.0 as Core
import qml.Studio.Components.Converter 1.0
import qml.Studio.Components.Geotagging 1.0
import qml.Studio.Components.PostProcessing 1.0
import qml.Studio.Components.StopAndGo 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The side bar: the job kind on top, its page below.
Item {
    id: root

    property QtObject manager: null
    readonly property alias selector: selector
    readonly property alias pages: pages
    readonly property alias scrollArea: scrollArea
    readonly property Item currentPage: pages.currentPage

    signal processingStarted()
    signal processingFinished(var results)
    signal processingFinishedWithMessage(var results, string message, int status)

    // After the signals of a page the footer of the panel stays in view.
    function forwardStarted() {
        root.processingStarted()
        scrollArea.scrollToEnd()
    }

    function forwardFinished(results) {
        root.processingFinished(results)
        scrollArea.scrollToEnd()
    }

    ProcessingSelector {
        id: selector
        objectName: "processingSelector"
        x: 11
        y: 14
        width: root.width - 22
        // The conversion page needs the conversion service.
        unavailable: root.manager && root.manager.unavailableReason(0).length > 0
                     ? { 4: root.manager.unavailableReason(0) } : ({})
    }

    Rectangle {
        objectName: "selectorSeparator"
        anchors.top: selector.bottom
        anchors.topMargin: 13
        width: root.width
        height: 1
        color: Colors.mildGray
        visible: scrollArea.atYBeginning
    }

    Scrollable {
        id: scrollArea
        objectName: "pageScrollArea"
        anchors.top: selector.bottom
        anchors.topMargin: 14
        anchors.bottom: parent.bottom
        width: root.width
        contentWidth: width
        contentHeight: pages.height + 30
        enableTopOverlay: true
        // A page taller than the window (several navigation files, a
        // warning, the smallest window) shows its scroll bar all the time,
        // wide enough to be dragged: the inputs below the edge and the
        // start button stay within reach.
        scrollBarPolicy: QQC2.ScrollBar.AlwaysOn
        scrollBarWidth: 6
        scrollBarRightMargin: 2

        StackLayout {
            id: pages
            objectName: "pages"
            x: 11
            y: 15
            width: scrollArea.width - 22
            height: currentPage !== null ? currentPage.implicitHeight : 0
            currentIndex: selector.currentIndex

            readonly property Item currentPage: children[currentIndex] !== undefined ? children[currentIndex] : null

            PostProcessingPanel {
                objectName: "kinematicPage"
                processingMode: Modes.KinematicMode
                manager: root.manager
                onProcessingStarted: root.forwardStarted()
                onProcessingFinished: root.forwardFinished(results)
            }

            PostProcessingPanel {
                objectName: "staticPage"
                processingMode: Modes.StaticMode
                manager: root.manager
                onProcessingStarted: root.forwardStarted()
                onProcessingFinished: root.forwardFinished(results)
            }

            GeotaggingPanel {
                objectName: "dronePage"
                manager: root.manager
                onProcessingStarted: root.forwardStarted()
                onProcessingFinished: root.forwardFinished(results)
                onProcessingFinishedWithMessage: {
                    root.processingFinishedWithMessage(results, message, status)
                    scrollArea.scrollToEnd()
                }
            }

            StopAndGoPanel {
                objectName: "stopAndGoPage"
                manager: root.manager
                onProcessingStarted: root.forwardStarted()
                onProcessingFinished: root.forwardFinished(results)
                onProcessingFinishedWithMessage: {
                    root.processingFinishedWithMessage(results, message, status)
                    scrollArea.scrollToEnd()
                }
            }

            ConvertingPanel {
                objectName: "converterPage"
                manager: root.manager
                onProcessingStarted: root.processingStarted()
                onProcessingFinished: root.processingFinished(results)
            }
        }
    }
}
