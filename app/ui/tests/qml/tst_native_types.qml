import QtQuick 2.15
import QtTest 1.15

import Core 1.0 as Core
import UI 1.0 as UI

// The native types as QML sees them: names, kinds and shared singletons.
TestCase {
    id: testCase
    name: "NativeTypes"
    when: windowShown

    Item { id: firstWindow }
    Item { id: secondWindow }

    UI.Clipboard { id: clipboard }
    Core.SentryProvider { id: sentry }

    TextInput { id: numberInput; validator: UI.DoubleValidator { bottom: 0 } }
    TextInput { id: latitudeInput; validator: UI.DmsValidator { maxDegrees: 90 } }

    function test_objectCreatorMakesExporters() {
        var first = Core.ObjectCreator.createObject("LogsExporter")
        var second = Core.ObjectCreator.createObject("LogsExporter", [])
        verify(first !== null)
        verify(second !== null)
        verify(first !== second)
        verify(first.exportFileName().endsWith(".zip"))
        compare(Core.ObjectCreator.createObject("NoSuchType"), null)
    }

    function test_referenceOnlyTypesCannotBeDeclared() {
        var failure = ""
        try {
            Qt.createQmlObject("import Core 1.0 as Core; Core.LogsExporter {}", testCase)
        } catch (error) {
            failure = error.qmlErrors.map(function(e) { return e.message }).join("; ")
        }
        verify(failure.indexOf("Reference only") >= 0, failure)
        // A property of that type is allowed.
        var holder = Qt.createQmlObject(
            "import QtQuick 2.15; import Core 1.0 as Core; Item { property Core.LogsExporter exporter }",
            testCase)
        verify(holder !== null)
        holder.destroy()
    }

    // The job types: the manager's factory is declared in QML; the manager
    // and its trackers only come from native calls, and the tracker states
    // are read by name.
    function test_processingTypes() {
        var factory = Qt.createQmlObject("import Core 1.0 as Core; Core.ProcessingManagerFactory {}", testCase)
        verify(factory !== null)
        verify(typeof factory.makeProcessingManager === "function")
        factory.destroy()
        var names = ["ProcessingManager", "ProcessingTracker"]
        for (var i = 0; i < names.length; ++i) {
            var failure = ""
            try {
                Qt.createQmlObject("import Core 1.0 as Core; Core." + names[i] + " {}", testCase)
            } catch (error) {
                failure = error.qmlErrors.map(function(e) { return e.message }).join("; ")
            }
            verify(failure.indexOf("Reference only") >= 0, names[i] + ": " + failure)
        }
        var holder = Qt.createQmlObject("import QtQuick 2.15; import Core 1.0 as Core; "
            + "Item { property Core.ProcessingManager manager; property Core.ProcessingTracker tracker }", testCase)
        verify(holder !== null)
        holder.destroy()
        compare([Core.ProcessingTracker.Undefined, Core.ProcessingTracker.NotStarted, Core.ProcessingTracker.Running,
                 Core.ProcessingTracker.Failed, Core.ProcessingTracker.Aborted, Core.ProcessingTracker.Finished],
                [0, 1, 2, 3, 4, 5])
    }

    function test_trackerIsOneObjectForEveryFile() {
        var other = Qt.createQmlObject(
            "import QtQuick 2.15; import UI 1.0 as UI; QtObject { property var tracker: UI.ModalWindowsTracker }",
            testCase)
        verify(other.tracker === UI.ModalWindowsTracker)
        var pushed = UI.ModalWindowsTracker.topWindow
        UI.ModalWindowsTracker.push(firstWindow)
        UI.ModalWindowsTracker.push(secondWindow)
        compare(other.tracker.topWindow, secondWindow)
        UI.ModalWindowsTracker.pop()
        compare(other.tracker.topWindow, firstWindow)
        UI.ModalWindowsTracker.pop()
        compare(UI.ModalWindowsTracker.topWindow, pushed)
        other.destroy()
    }

    function test_clipboardRoundTrip() {
        clipboard.text = "N 51°04′37.12″ survey mark"
        compare(clipboard.text, "N 51°04′37.12″ survey mark")
    }

    function test_validatorsInTextFields_data() {
        return [
            { tag: "point decimal", input: numberInput, text: "1.5", acceptable: true },
            { tag: "comma decimal", input: numberInput, text: "1,5", acceptable: false },
            { tag: "below bottom", input: numberInput, text: "-0.1", acceptable: false },
            { tag: "latitude limit", input: latitudeInput, text: "90°00′00.00000″", acceptable: true },
            { tag: "beyond latitude", input: latitudeInput, text: "90°00′01.00000″", acceptable: false },
        ]
    }

    function test_validatorsInTextFields(data) {
        data.input.text = data.text
        compare(data.input.acceptableInput, data.acceptable)
    }

    function test_sentryProviderIsCreatable() {
        // Crash reporting is not started here: the calls only must not fail.
        sentry.info("NativeTypes", "checked")
        sentry.warning("NativeTypes", "checked", { "flag": true })
        verify(sentry !== null)
    }
}
