import QtQuick 2.15
import QtQuick 2.15 as QQ
import QtQuick.Controls 2.15 as QQC2
import QtGraphicalEffects 1.15

import qml.Studio.Style 1.0

QQC2.ComboBox {
    id: control

    property bool borderVisible: true

    spacing: 12
    padding: 0
    font: Fonts.regular
    hoverEnabled: true

    indicator: Item {
        x: control.width - width
        width: arrow.width + 24
        height: control.height

        Rectangle {
            visible: control.editable
            width: 1
            height: parent.height
            color: control.background.border.color
        }

        Image {
            id: arrow
            anchors.centerIn: parent
            width: 8
            height: 6
            sourceSize: Qt.size(8, 6)
            source: Images.comboBoxArrow
            rotation: control.popup.visible ? 180 : 0
        }

        MouseArea {
            id: indicatorArea
            anchors.fill: parent
            enabled: control.editable
            visible: control.editable
            hoverEnabled: true
            onClicked: control.popup.visible ? control.popup.close() : control.popup.open()

            HoverOverlay {
                anchors.fill: parent
                hovered: indicatorArea.containsMouse
                pressed: indicatorArea.pressed
            }
        }
    }

    contentItem: TextField {
        rightPadding: 0
        background: null
        enabled: control.editable
        readOnly: !control.editable
        // Shown from its start unless being edited (a narrow box would
        // otherwise show the end of "Unknown" as "nknown").
        autoScroll: activeFocus
        text: control.editText
        validator: control.validator
        font: control.font
        color: control.enabled ? Colors.black : Colors.mediumGray
        verticalAlignment: Text.AlignVCenter
        onTextEdited: control.editText = text
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 34
        radius: 4
        border.width: control.borderVisible ? 1 : 0
        border.color: control.popup.visible ? Colors.mediumGray : Colors.mildGray
        color: Colors.white

        HoverOverlay {
            anchors.fill: parent
            radius: parent.radius
            visible: !control.editable
            hovered: control.hovered
            pressed: control.pressed
        }
    }

    delegate: QQC2.ItemDelegate {
        width: control.width
        highlighted: control.highlightedIndex === index
        font: control.font
        text: control.textRole
              ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
              : modelData

        contentItem: Text {
            text: parent.text
            font: parent.font
            color: Colors.black
            elide: Text.ElideNone
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            color: parent.highlighted ? Colors.blueWeak : "transparent"
        }
    }

    popup: QQC2.Popup {
        y: control.height + 5
        width: control.width
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        topPadding: 8
        bottomPadding: 8
        leftPadding: 0
        rightPadding: 0

        contentItem: QQ.ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex

            QQC2.ScrollIndicator.vertical: QQC2.ScrollIndicator {}
        }

        background: Rectangle {
            radius: 4
            color: Colors.white
            layer.enabled: true
            layer.effect: DropShadow {
                verticalOffset: 1
                radius: 4
                samples: 9
                color: Qt.rgba(0.77, 0.77, 0.77, 0.15)
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
