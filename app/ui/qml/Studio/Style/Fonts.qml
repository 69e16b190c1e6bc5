pragma Singleton
import QtQml 2.15
import QtQuick 2.15

// The fonts of the window (pixel sizes). Roboto and Roboto Mono are loaded
// from the program's resources at start-up.
QtObject {
    readonly property font header: Qt.font({ family: "Roboto", weight: Font.Medium, pixelSize: 18 })
    readonly property font subhead: Qt.font({ family: "Roboto", weight: Font.Medium, pixelSize: 16 })
    readonly property font title: Qt.font({ family: "Roboto", weight: Font.Medium, pixelSize: 14 })
    readonly property font regular: Qt.font({ family: "Roboto", weight: Font.Normal, pixelSize: 14 })
    readonly property font caption: Qt.font({ family: "Roboto", weight: Font.Normal, pixelSize: 12 })
    readonly property font captionMedium: Qt.font({ family: "Roboto", weight: Font.Medium, pixelSize: 12 })
    readonly property font stepIndicator: Qt.font({ family: "Roboto", weight: Font.Bold, pixelSize: 10 })
    readonly property font captionMono: Qt.font({ family: "Roboto Mono", weight: Font.Medium, pixelSize: 12 })
    readonly property font regularMono: Qt.font({ family: "Roboto Mono", weight: Font.Normal, pixelSize: 13 })
}
