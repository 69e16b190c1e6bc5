import QtQuick 2.15

// Keyboard entry of a date or a time field by field, after a template such
// as "yyyy.mm.dd" or "hh:mm:ss". The field shows the template; a selected
// placeholder takes digits from the right, and a full placeholder passes the
// selection on to the next one.
FocusScope {
    id: root

    required property string templateText
    property string wordSeparator: internal.deduceSeparator(templateText)

    property alias acceptableInput: field.acceptableInput
    property alias horizontalAlignment: field.horizontalAlignment
    property alias inputMask: field.inputMask
    property alias text: field.text
    property alias validator: field.validator

    signal editingFinished()
    signal aboutToPaste()

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    TextField {
        id: field

        anchors.fill: parent
        focus: true
        readOnly: true
        text: root.templateText
        placeholderText: root.templateText
        selectByMouse: false

        onEditingFinished: root.editingFinished()
        onAboutToPaste: root.aboutToPaste()

        onActiveFocusChanged: {
            if (activeFocus) {
                if (selectedText.length === 0)
                    internal.select(0)
            } else {
                deselect()
            }
        }

        onSelectionStartChanged: internal.followSelection()

        Keys.onPressed: {
            event.accepted = internal.handleKey(event)
        }

        // A click selects the piece between separators under the pointer.
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onPressed: {
                field.forceActiveFocus()
                internal.selectPieceAt(field.positionAt(mouse.x, mouse.y))
            }
        }
    }

    QtObject {
        id: internal

        // The template's pieces between separators: {position, text}.
        readonly property var placeholders: {
            var result = []
            var start = -1
            var template = root.templateText
            for (var i = 0; i <= template.length; ++i) {
                var inPiece = i < template.length && isWordCharacter(template[i])
                if (inPiece && start < 0)
                    start = i
                if (!inPiece && start >= 0) {
                    result.push({ position: start, text: template.substring(start, i) })
                    start = -1
                }
            }
            return result
        }
        property int current: -1
        property int typedDigits: 0
        // Set while the field's text is rewritten, so that the selection
        // made again does not count as the user's.
        property bool rewriting: false

        function isWordCharacter(c) {
            return /[A-Za-z0-9]/.test(c)
        }

        function deduceSeparator(template) {
            for (var i = 0; i < template.length; ++i) {
                if (!isWordCharacter(template[i]))
                    return template[i]
            }
            console.error("Couldn't deduce wordSeparator from text '" + template + "'")
            return ""
        }

        function select(index) {
            if (index < 0 || index >= placeholders.length)
                return false
            var placeholder = placeholders[index]
            rewriting = true
            field.select(placeholder.position, placeholder.position + placeholder.text.length)
            rewriting = false
            current = index
            typedDigits = 0
            return true
        }

        function followSelection() {
            if (rewriting)
                return
            for (var i = 0; i < placeholders.length; ++i) {
                if (placeholders[i].position === field.selectionStart) {
                    current = i
                    typedDigits = 0
                    return
                }
            }
        }

        function selectPieceAt(position) {
            var text = field.text
            var start = position
            var end = position
            while (start > 0 && isWordCharacter(text[start - 1]))
                --start
            while (end < text.length && isWordCharacter(text[end]))
                ++end
            if (end > start)
                field.select(start, end)
            followSelection()
        }

        function replaceSelection(replacement) {
            var start = field.selectionStart
            var end = field.selectionEnd
            rewriting = true
            field.text = field.text.substring(0, start) + replacement + field.text.substring(end)
            field.select(start, end)
            rewriting = false
        }

        function typeDigit(digit) {
            if (field.selectedText.length === 0)
                return
            var length = field.selectedText.length
            if (typedDigits === 0)
                replaceSelection("0".repeat(length))
            replaceSelection(field.selectedText.substring(1) + digit)
            ++typedDigits
            if (current >= 0 && typedDigits >= placeholders[current].text.length)
                select(current + 1)
        }

        function restorePlaceholder() {
            if (current < 0 || field.selectedText.length === 0)
                return
            replaceSelection(placeholders[current].text)
            typedDigits = 0
        }

        // True when the key was used.
        function handleKey(event) {
            switch (event.key) {
            case Qt.Key_Tab:
                return select(current + 1)
            case Qt.Key_Right:
                select(current + 1)
                return true
            case Qt.Key_Left:
                select(current - 1)
                return true
            case Qt.Key_Backspace:
                restorePlaceholder()
                return true
            }
            if (event.text.length === 1 && event.text >= "0" && event.text <= "9") {
                typeDigit(event.text)
                return true
            }
            // Other keys change nothing: printable keys and caret moves are
            // taken here, shortcuts (copy, paste) and focus keys go on.
            switch (event.key) {
            case Qt.Key_Home:
            case Qt.Key_End:
            case Qt.Key_Up:
            case Qt.Key_Down:
            case Qt.Key_Delete:
                return true
            }
            var printable = event.text.length > 0 && event.text.charCodeAt(0) >= 32
            return printable && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
        }
    }
}
