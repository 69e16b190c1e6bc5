pragma Singleton
import QtQml 2.15

// Numbers typed by the user.
QtObject {
    // The leading number of the text, 0 when it has none ("12.5abc" gives 12.5).
    function getNumberOrZero(text) {
        var number = parseFloat(text)
        return isNaN(number) ? 0 : number
    }

    // True when the whole text is a number (blanks around it allowed).
    function isNumeric(text) {
        return !isNaN(text) && !isNaN(parseFloat(text))
    }
}
