import QtQuick 2.15

// An editable combo box whose field ends in a fixed caption.
ComboBox {
    id: control

    property string extension

    // Wide enough to show the longest entry (or the text being typed) in
    // full beside the caption and the arrow; owners size the box at least
    // this wide.
    readonly property real fittingWidth: leftPadding + rightPadding + field.chromeWidth
                                         + longest.advanceWidth + field.cursorRoom

    editable: true

    TextMetrics {
        id: longest
        font: control.font
        text: {
            var texts = (Array.isArray(control.model) ? control.model : []).map(String).concat([control.editText])
            return texts.reduce(function(a, b) { return b.length > a.length ? b : a }, "")
        }
    }

    // The field and the edit text follow each other.
    contentItem: TextFieldWithExtension {
        id: field

        // The cursor's width after the last character.
        readonly property real cursorRoom: 2

        backgroundColor: "transparent"
        border.color: "transparent"
        enabled: control.editable
        extension: control.extension
        validator: control.validator
        font: control.font
        onTextChanged: {
            if (control.editText !== text)
                control.editText = text
        }
        Component.onCompleted: text = control.editText

        Connections {
            target: control
            function onEditTextChanged() {
                if (field.text !== control.editText)
                    field.text = control.editText
            }
        }
    }
}
