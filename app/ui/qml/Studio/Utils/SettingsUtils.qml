pragma Singleton
import QtQml 2.15

// Typed reads from a QML Settings object, whose stored values come back as
// texts after a restart.
QtObject {
    function getBoolFromSettings(settings, key, defaultValue) {
        var value = settings.value(key, defaultValue)
        if (typeof value === "boolean")
            return value
        if (typeof value === "string")
            return value === "true"
        return false
    }

    function getIntFromSettings(settings, key, defaultValue) {
        var value = parseInt(settings.value(key, defaultValue))
        return isNaN(value) ? defaultValue : value
    }

    function getFloatFromSettings(settings, key, defaultValue) {
        var value = parseFloat(settings.value(key, defaultValue))
        return isNaN(value) ? defaultValue : value
    }
}
