pragma Singleton
import QtQml 2.15

// Base files handed over together (dropped, not chosen in the dialog) are
// taken only when each is a RINEX observation file.
QtObject {
    function isObservation(path) {
        var name = String(path)
        var dot = name.lastIndexOf(".")
        var slash = name.lastIndexOf("/")
        if (dot < 0 || dot < slash)
            return false
        var extension = name.substring(dot + 1)
        return /obs|rnx|[0-9][0-9]o/i.test(extension)
    }

    function acceptedTogether(paths) {
        if (paths.length <= 1)
            return true
        for (var i = 0; i < paths.length; ++i) {
            if (!isObservation(paths[i]))
                return false
        }
        return true
    }
}
