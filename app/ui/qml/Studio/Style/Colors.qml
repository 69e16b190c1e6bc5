pragma Singleton
import QtQml 2.15

// The colours of the window. Every QML file takes its colours from here.
QtObject {
    readonly property color primaryBlue: "#008BEE"
    readonly property color blueDark: "#0068C9"
    readonly property color blueSoft: "#82CCFF"
    readonly property color blueWeak: "#E1F3FE"
    readonly property color blueMedium: "#117BC7"
    readonly property color dimGray: "#F1F1F1"
    readonly property color brightGray: "#F6F6F6"
    readonly property color lightGray: "#EBEBEB"
    readonly property color mildGray: "#D9D9D9"
    readonly property color gray: "#C4C4C4"
    readonly property color mediumGray: "#8E8E93"
    readonly property color heavyGray: "#333333"
    readonly property color brightSteel: "#8C9799"
    readonly property color dimSteel: "#495A63"
    readonly property color green: "#4CAF50"
    readonly property color lightGreen: "#87D58B"
    readonly property color darkGreen: "#008505"
    readonly property color white: "#FFFFFF"
    readonly property color black: "#000000"
    readonly property color red: "#E50303"
    readonly property color redDark: "#B40000"
    readonly property color orange: "#F36223"
    readonly property color darkOrange: "#CA5500"
}
