import QtQuick 2.15

import qml.Studio.Style 1.0

ClickableImage {
    source: containsPress ? Images.copyMediumBlue : Images.copy
    sourceSize: Qt.size(12, 12)
}
