pragma Singleton
import QtQml 2.15

// Script helpers for lists and object trees.
QtObject {
    // A script array or a list handed over from native code.
    function isArray(obj) {
        return Array.isArray(obj) || Object.prototype.toString.call(obj) === "[object QmlSequence]"
    }

    function isEmptyArray(obj) {
        return isArray(obj) && obj.length === 0
    }

    function getFirstStringFromArrayOrEmpty(array) {
        if (isArray(array) && array.length > 0 && typeof array[0] === "string")
            return array[0]
        return ""
    }

    // Index of the first element for which `predicate` holds, -1 when none.
    function findIndexInQmlList(list, predicate) {
        if (typeof predicate !== "function")
            throw new TypeError("findIndexInQmlList(list, predicate): predicate must be a function")
        for (var i = 0; i < list.length; ++i) {
            if (predicate(list[i]))
                return i
        }
        return -1
    }

    // Applies `project` to `obj` and, depth first, to all its children.
    function crawlObject(obj, project) {
        project(obj)
        var children = obj.children
        if (!children)
            return
        for (var i = 0; i < children.length; ++i)
            crawlObject(children[i], project)
    }

    function hasSignal(obj, signal) {
        var member = obj[signal]
        return member !== undefined && member !== null && typeof member.connect === "function"
    }

    function connectSignalToObjTree(obj, signal, slot) {
        crawlObject(obj, function(item) {
            if (hasSignal(item, signal))
                item[signal].connect(slot)
        })
    }

    function disconnectSignalFromObjTree(obj, signal, slot) {
        crawlObject(obj, function(item) {
            if (hasSignal(item, signal))
                disconnectQuietly(item[signal], slot)
        })
    }

    // Connects `slot` to the first of `signals` that each object has.
    function connectAnySignalToObjTree(obj, signals, slot) {
        crawlObject(obj, function(item) {
            for (var i = 0; i < signals.length; ++i) {
                if (hasSignal(item, signals[i])) {
                    item[signals[i]].connect(slot)
                    return
                }
            }
        })
    }

    function disconnectAllSignalsFromObjTree(obj, signals, slot) {
        crawlObject(obj, function(item) {
            for (var i = 0; i < signals.length; ++i) {
                if (hasSignal(item, signals[i]))
                    disconnectQuietly(item[signals[i]], slot)
            }
        })
    }

    // Calls `slot` with the arguments of the next emission of `sig` only.
    function connectOnce(sig, slot) {
        var once = function() {
            sig.disconnect(once)
            slot.apply(null, arguments)
        }
        sig.connect(once)
    }

    // [[a, b], [c]] gives [a, b, c]; elements that are no lists stay as they are.
    function flatten(array) {
        var result = []
        for (var i = 0; i < array.length; ++i) {
            var element = array[i]
            if (isArray(element)) {
                for (var j = 0; j < element.length; ++j)
                    result.push(element[j])
            } else {
                result.push(element)
            }
        }
        return result
    }

    // The first `count` lines of `text`, and "... and N more" in place of
    // the rest, for a message whose whole text is shown elsewhere.
    function firstLines(text, count, moreText) {
        var lines = String(text).split("\n")
        if (lines.length <= count)
            return lines.join("\n")
        return lines.slice(0, count).join("\n") + "\n" + moreText.arg(lines.length - count)
    }

    // Disconnecting a slot that was never connected is not an error here.
    function disconnectQuietly(sig, slot) {
        try {
            sig.disconnect(slot)
        } catch (error) {
        }
    }
}
