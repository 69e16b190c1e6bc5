pragma Singleton
import QtQml 2.15

// The job kinds of the processing panel.
QtObject {
    enum ProcessingMode {
        KinematicMode,
        StaticMode,
        StopAndGoMode,
        GeotaggingMode,
        ConverterMode
    }
}
