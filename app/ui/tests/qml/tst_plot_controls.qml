import QtQuick 2.15
import QtTest 1.15

import qml.Studio.Controls.Plot 1.0 as Plot
import qml.Studio.Style 1.0

// The controls of the plot pages under a real cursor: the colours that show
// what the user is doing, and the tool tips that appear or do not.
Item {
    id: root
    width: 600
    height: 400

    Plot.ComboBox {
        id: comboBox
        x: 20
        y: 20
        width: 200
        model: ["Ground track", "Position", "Velocity"]
    }

    Plot.Button {
        id: checkedButton
        x: 300
        y: 20
        checkable: true
        checked: true
    }

    Plot.Button {
        id: tipButton
        x: 360
        y: 20
    }

    Plot.TabButton {
        id: tab
        x: 20
        y: 300
        width: 160
    }

    TestCase {
        name: "PlotControls"
        when: windowShown

        function overlayColor() {
            return comboBox.background.children[0].color
        }

        // Somewhere on the window away from every control.
        function moveAway() {
            mouseMove(root, root.width - 10, root.height - 10)
        }

        function cleanup() {
            comboBox.popup.close()
            moveAway()
        }

        function test_comboBoxWithItsPopupOpenShowsDimGray() {
            compare(comboBox.popupListView.count, 0, "a closed popup keeps no rows")
            mouseMove(comboBox, comboBox.width / 2, comboBox.height / 2)
            verify(Qt.colorEqual(overlayColor(), Colors.brightGray), "hovered: " + overlayColor())
            mouseClick(comboBox)
            tryVerify(function() { return comboBox.popup.opened })
            compare(comboBox.popupListView.count, 3)
            var places = [[comboBox, comboBox.width / 2, comboBox.height / 2], [root, root.width - 10, root.height - 10],
                          [root, 250, 200]]
            for (var i = 0; i < places.length; ++i) {
                mouseMove(places[i][0], places[i][1], places[i][2])
                verify(Qt.colorEqual(overlayColor(), Colors.dimGray), "cursor place " + i + ": " + overlayColor())
            }
            comboBox.popup.close()
            tryVerify(function() { return !comboBox.popup.visible })
            verify(Qt.colorEqual(overlayColor(), Colors.white), "closed, cursor away: " + overlayColor())
        }

        function test_checkedButtonUnderAndAwayFromTheCursor() {
            mouseMove(checkedButton, checkedButton.width / 2, checkedButton.height / 2)
            verify(checkedButton.hovered)
            verify(Qt.colorEqual(checkedButton.background.color, Colors.brightGray), String(checkedButton.background.color))
            moveAway()
            verify(!checkedButton.hovered)
            verify(Qt.colorEqual(checkedButton.background.color, Colors.dimGray), String(checkedButton.background.color))
        }

        // The tool tip of a button, and of a tab whose name may be elided.
        function test_toolTips_data() {
            return [
                { tag: "button with a text", control: "button", text: "Fit vertically", shown: true },
                { tag: "button with an empty text", control: "button", text: "", shown: false },
                { tag: "tab name that fits", control: "tab", text: "a.pos", shown: false },
                { tag: "long tab name", control: "tab", text: "kinematic_survey_north_block_2021-06-01.pos", shown: true }
            ]
        }

        function test_toolTips(data) {
            var control = data.control === "button" ? tipButton : tab
            if (data.control === "button")
                tipButton.tooltipText = data.text
            else
                tab.text = data.text
            var tip = control.toolTip
            mouseMove(control, control.width / 2, control.height / 2)
            if (data.shown) {
                tryVerify(function() { return tip.visible })
                compare(tip.contentItem.text, data.text, "the whole text")
            } else {
                wait(tip.delay + 200)
                verify(!tip.visible)
            }
            if (data.control === "tab") {
                compare(tab.elided, data.shown)
                // An elided name keeps its extension and the end of its stem.
                if (data.shown)
                    verify(/\u2026.*01\.pos$/.test(tab.shownText), tab.shownText)
                else
                    compare(tab.shownText, data.text)
            }
            moveAway()
            tryVerify(function() { return !tip.visible })
        }
    }
}
