import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

QQC2.Label {
    font: Fonts.regular
}
