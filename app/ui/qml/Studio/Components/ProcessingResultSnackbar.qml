import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

import qml.Studio.Controls 1.0
import qml.Studio.Style 1.0

// The message a finished job leaves over the plot area, with a status icon.
// It stays until its close button or the next job start closes it.
Snackbar {
    id: root

    enum Status {
        None,
        Success,
        Warning
    }

    property int status: ProcessingResultSnackbar.None

    closePolicy: QQC2.Popup.NoAutoClose

    icon.width: icon.visible ? 18 : 0
    icon.height: 18
    icon.sourceSize: Qt.size(18, 18)
    icon.source: {
        switch (status) {
        case ProcessingResultSnackbar.None:
            return ""
        case ProcessingResultSnackbar.Success:
            return Images.processingStatusSuccess
        case ProcessingResultSnackbar.Warning:
            return Images.processingStatusWarning
        }
        console.error("Unknown Status value:", status)
        return ""
    }
}
