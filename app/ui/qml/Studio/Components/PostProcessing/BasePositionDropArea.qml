import QtQuick 2.15

import Core 1.0 as Core
import qml.Studio.Components 1.0
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// Over the base position fields: a solution file with one coordinate dropped
// here becomes the base position. While a file is dragged over it the owner
// switches its own drop area off (hideDragArea) and back on when the drag
// leaves (showDragArea); updateResults() follows a position read from the
// file, the popup a file that is not one.
DropArea {
    id: root

    property bool textVisible: true
    property alias baseCoordinatePreprocessor: preprocessor
    property alias posUnsupportedPopup: popup

    signal hideDragArea()
    signal showDragArea()
    signal updateResults()

    function takeDrop(drop) {
        var paths = utils.localPaths(drop.urls)
        if (paths.length === 1 && /\.pos$/i.test(paths[0]))
            preprocessor.posFile = paths[0]
        else
            popup.open()
    }

    radius: 4
    showBorderWhenInactive: false
    overlayOpacity: 0.9

    onEntered: root.hideDragArea()
    onExited: root.showDragArea()
    onDropped: {
        root.showDragArea()
        root.takeDrop(drop)
    }

    Core.BaseCoordinatePreprocessor {
        id: preprocessor
        onResultChanged: {
            if (convertedSuccessfully)
                root.updateResults()
            else
                popup.open()
        }
    }

    Core.QmlUtils {
        id: utils
    }

    UnsupportedFormatPopup {
        id: popup
        informativeText: qsTr("Try uploading a POS file with one coordinate")
    }

    Column {
        anchors.centerIn: parent
        visible: root.textVisible && root.containsDrag
        spacing: 2

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Drop the position of the base")
            font: Fonts.title
            color: Colors.black
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("POS")
            font: Fonts.caption
            color: Colors.mediumGray
        }
    }
}
