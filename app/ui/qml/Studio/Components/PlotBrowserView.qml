import QtQuick 2.15

import Core 1.0 as Core
import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0
import qml.Studio.Utils 1.0

// The right pane: one tab per result file of the finished jobs. This one
// lists the files; the plots come with the plot window.
Item {
    id: root

    readonly property alias tabBar: tabBar

    // Takes a job's result (a path or a list of paths): the first path goes
    // into the current tab when that tab is empty, the others into new tabs.
    function appendProcessingResults(results) {
        var paths = (QmlUtils.isArray(results) ? QmlUtils.flatten([results]) : [results]).filter(function(path) {
            return typeof path === "string" && path.length > 0
        })
        for (var i = 0; i < paths.length; ++i) {
            var current = tabBar.currentIndex
            if (i === 0 && current >= 0 && tabs.get(current).path === "")
                tabs.setProperty(current, "path", paths[i])
            else
                tabs.append({ path: paths[i] })
        }
    }

    Core.QmlUtils {
        id: utils
    }

    ListModel {
        id: tabs
        ListElement { path: "" }
    }

    TabBar {
        id: tabBar
        anchors.left: parent.left
        anchors.right: parent.right

        Repeater {
            model: tabs

            TabButton {
                readonly property string resultPath: path

                width: implicitWidth
                text: resultPath !== "" ? utils.fileName(resultPath) : qsTr("New tab")
                active: index === tabBar.currentIndex
            }
        }
    }

    Rectangle {
        anchors.top: tabBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Colors.brightGray

        Caption {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 40)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            color: Colors.mediumGray
            text: tabBar.currentItem && tabBar.currentItem.resultPath !== ""
                  ? tabBar.currentItem.resultPath : qsTr("Results of finished jobs open here")
        }
    }
}
