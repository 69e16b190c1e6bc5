import QtQuick 2.15
import QtQuick.Layouts 1.15

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// Whether the job uses the base station's observations; without them the
// rover is positioned on its own, far less accurately.
RowLayout {
    id: root

    enum Options {
        On,
        Off
    }

    property alias currentIndex: box.currentIndex
    readonly property alias comboBox: box

    spacing: 10

    ComboBox {
        id: box
        objectName: "useBaseBox"
        Layout.minimumWidth: 162
        model: [qsTr("On"), qsTr("Off")]
    }

    Image {
        visible: box.currentIndex === BaseActivator.Off
        Layout.preferredWidth: 14
        Layout.preferredHeight: 14
        sourceSize: Qt.size(14, 14)
        source: Images.circledInfoMark
    }

    Text {
        visible: box.currentIndex === BaseActivator.Off
        text: qsTr("The solution will be inaccurate")
        font: Fonts.caption
        color: Colors.mediumGray
    }
}
