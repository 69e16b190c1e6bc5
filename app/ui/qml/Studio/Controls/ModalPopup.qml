import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import UI 1.0 as UI

// A modal popup in the middle of the window. While it shows it is the top
// modal layer: drop areas underneath stay inactive.
QQC2.Popup {
    id: root

    modal: true
    parent: QQC2.Overlay.overlay
    anchors.centerIn: parent

    onAboutToShow: UI.ModalWindowsTracker.push(contentItem)
    onAboutToHide: UI.ModalWindowsTracker.pop()
}
