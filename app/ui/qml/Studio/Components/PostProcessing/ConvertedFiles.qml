pragma Singleton
import QtQml 2.15

// Which of the files a conversion wrote is the observation file and which
// the navigation file: RINEX 2 names end in the two-digit year and "O" (or
// "P" for mixed navigation); ".obs" and ".nav" name them too.
QtObject {
    function firstMatching(files, pattern) {
        if (!files)
            return ""
        for (var i = 0; i < files.length; ++i) {
            var name = String(files[i])
            if (pattern.test(name))
                return name
        }
        return ""
    }

    function observationFile(files) {
        return firstMatching(files, /([0-9][0-9]o|\.obs)$/i)
    }

    function navigationFile(files) {
        return firstMatching(files, /([0-9][0-9]p|\.nav)$/i)
    }
}
