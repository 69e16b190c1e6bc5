import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// A failed job told in the user's terms: a title and one text.
MessageDialog {
    id: root

    property alias contentText: content.text

    Text {
        id: content
        objectName: "contentText"
        Layout.fillWidth: true
        font: Fonts.regular
        color: Colors.black
        lineHeightMode: Text.FixedHeight
        lineHeight: 22
        wrapMode: Text.Wrap
    }
}
