import QtQuick 2.15
import QtQuick 2.15 as QQ
import QtQuick.Controls 2.15 as QQC2
import QtGraphicalEffects 1.15

import qml.Studio.Style 1.0

// The selector of the plot pages: white, no border, a chevron on the right
// and a popup as wide as its widest row.
QQC2.ComboBox {
    id: control

    property alias popupListView: listView

    readonly property real scrollIndicatorWidth: scrollIndicator.width

    spacing: 14
    font: Fonts.regular
    hoverEnabled: true
    padding: 0
    leftPadding: 0
    rightPadding: indicator.width + control.spacing

    contentItem: Text {
        leftPadding: control.spacing
        rightPadding: control.spacing / 2 + 1
        text: control.displayText
        font: control.font
        color: Colors.black
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    indicator: Item {
        x: control.width - width - control.spacing
        width: chevron.width
        height: control.height
        clip: true

        Image {
            id: chevron
            anchors.centerIn: parent
            width: 8
            height: 6
            sourceSize: Qt.size(8, 6)
            source: Images.chevronUp
        }
    }

    background: Rectangle {
        implicitHeight: 34
        radius: 4
        color: Colors.white

        Rectangle {
            objectName: "overlay"
            anchors.fill: parent
            radius: parent.radius
            color: control.down ? Colors.dimGray : control.hovered ? Colors.brightGray : Colors.white
        }
    }

    delegate: QQC2.ItemDelegate {
        id: row

        width: Math.max(implicitWidth, listView.width)
        highlighted: control.highlightedIndex === index
        font: control.font
        hoverEnabled: true
        text: control.textRole
              ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
              : modelData

        contentItem: Text {
            rightPadding: control.scrollIndicatorWidth
            text: row.text
            font: row.font
            color: Colors.black
            elide: Text.ElideNone
            verticalAlignment: Text.AlignVCenter
        }

        background: Item {
            Rectangle {
                visible: row.highlighted
                width: row.width - 2 * control.scrollIndicatorWidth
                height: parent.height
                radius: 4
                color: Colors.blueWeak
            }
        }

        Component.onCompleted: listView.widestRow = Math.max(listView.widestRow, implicitWidth)
    }

    popup: QQC2.Popup {
        y: control.height + 5
        width: Math.max(control.width, implicitWidth)
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        topPadding: 8
        bottomPadding: 8
        leftPadding: control.scrollIndicatorWidth
        rightPadding: 0

        contentItem: QQ.ListView {
            id: listView

            property real widestRow: 0

            clip: true
            implicitWidth: widestRow
            implicitHeight: contentHeight
            // Rows outside the visible part are kept, so the widest row is
            // known whatever part is shown.
            cacheBuffer: Math.max(0, control.count * control.height)
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            onModelChanged: widestRow = 0

            QQC2.ScrollIndicator.vertical: QQC2.ScrollIndicator {
                id: scrollIndicator
            }
        }

        background: Rectangle {
            radius: 4
            color: control.background.children[0].color
            layer.enabled: true
            layer.effect: DropShadow {
                horizontalOffset: 0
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
