pragma Singleton
import QtQml 2.15

// Variants of a job kind.
QtObject {
    enum ProcessingModifiers {
        None,
        PostProcessingWithMrkFile
    }
}
