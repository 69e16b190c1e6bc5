import QtQuick 2.15

// An editable combo box whose field ends in a fixed caption.
ComboBox {
    id: control

    property string extension

    editable: true

    // The field and the edit text follow each other.
    contentItem: TextFieldWithExtension {
        id: field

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
