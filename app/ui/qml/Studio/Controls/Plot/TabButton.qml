import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Style 1.0

// A tab of the plot browser: file icon, the name and a close button. A name
// too long for the tab keeps what tells it from the names of the other tabs
// (`otherNames`) and its extension: for each other name the shortest piece
// of its stem that differs (where two stems share a beginning and an end,
// the piece between them: "KRVR0200.pos" beside "KREF0200.pos" keeps "VR",
// reading "KRVR…00.pos" or "…VR….pos" as room allows; of names that differ
// throughout, three characters), then as much of its beginning and end as
// fits, each elided stretch shown as "…". Without other names the stem keeps a third of
// what fits from its start and two thirds from its end. The current tab is
// white and drawn over its neighbours. A narrow tab gives its room to the
// name: no icon, and the close button only while the tab is hovered. The
// tool tip shows `toolTipText` (the file's full path in the browser)
// whenever it says more than the tab.
QQC2.TabButton {
    id: control

    // The browser's current tab; by default the tab bar's.
    property int browserCurrentIndex: QQC2.TabBar.tabBar ? QQC2.TabBar.tabBar.currentIndex : -1
    readonly property bool isCurrentTab: QQC2.TabBar.index === browserCurrentIndex
    property string currentTabFileName: ""
    property bool showCloseButton: true
    property string toolTipText: text
    // The names of the other tabs, which this tab's name must be told from.
    property var otherNames: []
    readonly property bool narrow: width < 150
    readonly property bool elided: shownText !== text
    // The name as the tab shows it (see above).
    readonly property string shownText: {
        var room = label.width - 1
        if (metrics.advanceWidth(text) <= room)
            return text
        var dot = text.lastIndexOf(".")
        var stem = dot > 0 ? text.substring(0, dot) : text
        var extension = dot > 0 ? text.substring(dot) : ""
        var part = elision.distinguishingPart(stem)
        return part ? elision.around(stem, extension, part, room) : elision.byThirds(stem, extension, room)
    }
    readonly property alias label: label
    readonly property alias toolTip: toolTip

    signal closed()

    FontMetrics {
        id: metrics
        font: control.font
    }

    QtObject {
        id: elision

        readonly property string mark: "\u2026"

        function stemOf(name) {
            var dot = name.lastIndexOf(".")
            return dot > 0 ? name.substring(0, dot) : name
        }

        // Characters of a piece at most: enough to tell names that differ
        // throughout.
        readonly property int longestPiece: 3

        // The pieces [start, end) of `stem` that tell it from every other
        // stem, the piece for the most alike other first (the longest
        // beginning and end in common). For each other, from where the two
        // first differ, the shorter of: the characters that differ there
        // (both read from the start), and all up to where their common end
        // begins; at least one character (the last one when `stem` is the
        // other's beginning), at most longestPiece. Null without another
        // name to tell apart.
        function distinguishingPart(stem) {
            var pieces = []
            for (var k = 0; k < control.otherNames.length; ++k) {
                var other = stemOf(String(control.otherNames[k]))
                if (other === stem || stem.length === 0)
                    continue
                var prefix = 0
                while (prefix < stem.length && prefix < other.length && stem[prefix] === other[prefix])
                    ++prefix
                if (prefix >= stem.length) {
                    pieces.push({ span: [stem.length - 1, stem.length], alike: prefix })
                    continue
                }
                var run = prefix
                while (run < stem.length && (run >= other.length || stem[run] !== other[run]))
                    ++run
                var suffix = 0
                var room = Math.min(stem.length, other.length) - prefix
                while (suffix < room && stem[stem.length - 1 - suffix] === other[other.length - 1 - suffix])
                    ++suffix
                var end = Math.min(run, Math.max(prefix + 1, stem.length - suffix), prefix + longestPiece)
                pieces.push({ span: [prefix, end], alike: prefix + suffix })
            }
            if (pieces.length === 0)
                return null
            pieces.sort(function(x, y) { return y.alike - x.alike })
            return pieces.map(function(piece) { return piece.span })
        }

        function merged(spans) {
            var sorted = spans.filter(function(span) { return span[1] > span[0] })
                              .sort(function(x, y) { return x[0] - y[0] })
            var result = []
            for (var k = 0; k < sorted.length; ++k) {
                var last = result.length > 0 ? result[result.length - 1] : null
                if (last && sorted[k][0] <= last[1])
                    last[1] = Math.max(last[1], sorted[k][1])
                else
                    result.push([sorted[k][0], sorted[k][1]])
            }
            return result
        }

        // The stem's beginning up to `i`, the pieces, its end from `j` and
        // the extension, with a mark for every elided stretch.
        function compose(stem, extension, pieces, i, j) {
            var spans = merged([[0, i]].concat(pieces).concat([[j, stem.length]]))
            var text = "", at = 0
            for (var k = 0; k < spans.length; ++k) {
                if (spans[k][0] > at)
                    text += mark
                text += stem.substring(spans[k][0], spans[k][1])
                at = spans[k][1]
            }
            if (at < stem.length)
                text += mark
            return text + extension
        }

        function fits(text, room) {
            return metrics.advanceWidth(text) <= room
        }

        // The pieces kept whole, with the extension; then, while room is
        // left, one more character of the beginning and one of the end in
        // turn. Pieces too long for the tab: without the extension, then
        // the pieces for the most alike names alone, then the beginning of
        // the first of them.
        function around(stem, extension, ordered, room) {
            var pieces = merged(ordered)
            var i = 0, j = stem.length
            var first = pieces[0][0], last = pieces[pieces.length - 1][1]
            if (!fits(compose(stem, extension, pieces, i, j), room)) {
                for (var n = ordered.length; n > 0; --n) {
                    var fewer = compose(stem, "", merged(ordered.slice(0, n)), i, j)
                    if (fits(fewer, room))
                        return fewer
                }
                var piece = ordered[0]
                for (var kept = piece[1] - piece[0] - 1; kept > 0; --kept) {
                    var cut = compose(stem, "", [[piece[0], piece[0] + kept]], 0, stem.length)
                    if (fits(cut, room))
                        return cut
                }
                return mark
            }
            for (;;) {
                var grew = false
                if (i < first && fits(compose(stem, extension, pieces, i + 1, j), room)) {
                    ++i
                    grew = true
                }
                if (j > last && fits(compose(stem, extension, pieces, i, j - 1), room)) {
                    --j
                    grew = true
                }
                if (!grew)
                    return compose(stem, extension, pieces, i, j)
            }
        }

        // A third of what fits of the stem from its start, two thirds from
        // its end, and the extension.
        function byThirds(stem, extension, room) {
            for (var kept = stem.length - 1; kept > 0; --kept) {
                var fromStart = Math.floor(kept / 3)
                var shown = stem.substring(0, fromStart) + mark + stem.substring(stem.length - (kept - fromStart))
                        + extension
                if (fits(shown, room))
                    return shown
            }
            return mark + extension
        }
    }

    implicitHeight: 36
    implicitWidth: iconArea.width + 2 * content.spacing + label.implicitWidth
                   + (closeButton.visible && !narrow ? closeButton.width + 13 : 0)
    padding: 0
    hoverEnabled: true
    font: Fonts.regular
    z: isCurrentTab ? 1 : 0

    contentItem: Item {
        Row {
            id: content

            anchors.fill: parent
            spacing: 6

            Item {
                id: iconArea
                width: control.narrow ? 8 : 14 + 16
                height: parent.height

                Image {
                    visible: !control.narrow
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    sourceSize: Qt.size(16, 16)
                    source: Images.fileIcon
                }
            }

            Text {
                id: label

                // A narrow tab's close button lies over the end of the name
                // while it is hovered, so the name keeps the room.
                width: Math.max(0, content.width - iconArea.width - content.spacing
                                - (control.narrow ? 4 : content.spacing + (closeButton.visible ? closeButton.width + 13 : 0)))
                height: parent.height
                text: control.shownText
                font: control.font
                color: Colors.black
                // Only when even the extension does not fit.
                elide: Text.ElideLeft
                verticalAlignment: Text.AlignVCenter
            }
        }

        Rectangle {
            visible: control.narrow && closeButton.visible
            anchors.right: parent.right
            width: closeButton.width + 12
            height: parent.height - 8
            anchors.verticalCenter: parent.verticalCenter
            color: control.isCurrentTab ? Colors.white : Colors.lightGray
        }

        CloseButton {
            id: closeButton
            visible: control.showCloseButton && (!control.narrow || control.hovered)
            anchors.right: parent.right
            anchors.rightMargin: control.narrow ? 6 : 13
            anchors.verticalCenter: parent.verticalCenter
            overlayWidth: width * 2
            onClicked: control.closed()
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: control.isCurrentTab ? Colors.white : Colors.lightGray
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 8
            color: control.isCurrentTab ? Colors.white : Colors.lightGray
        }

        Rectangle {
            visible: !control.isCurrentTab
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 26
            color: Colors.mildGray
        }

        Rectangle {
            visible: !control.isCurrentTab
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 26
            color: Colors.mildGray
        }
    }

    QQC2.ToolTip {
        id: toolTip
        visible: control.hovered && (control.elided || label.truncated || control.toolTipText !== control.text)
        delay: 400
        text: control.toolTipText
        leftPadding: 5
        rightPadding: 5

        contentItem: Text {
            text: toolTip.text
            font: Fonts.regular
            color: Colors.black
        }

        background: Rectangle {
            radius: 4
            color: Colors.lightGray
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
