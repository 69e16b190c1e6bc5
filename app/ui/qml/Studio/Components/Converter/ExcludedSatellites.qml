pragma Singleton
import QtQml 2.15

// The excluded satellites of a conversion: typed as "G01, R26", stored as a
// list of entries. An empty field is an empty list; a settings store gives a
// single entry back as a text and an empty list as nothing.
QtObject {
    function listOf(text) {
        var entries = []
        var parts = String(text).split(",")
        for (var i = 0; i < parts.length; ++i) {
            var entry = parts[i].trim()
            if (entry.length > 0)
                entries.push(entry)
        }
        return entries
    }

    function storedList(value) {
        if (value === undefined || value === null)
            return []
        if (typeof value === "string")
            return listOf(value)
        var entries = []
        for (var i = 0; i < value.length; ++i) {
            var entry = String(value[i]).trim()
            if (entry.length > 0)
                entries.push(entry)
        }
        return entries
    }
}
