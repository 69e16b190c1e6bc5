#include "dialogs/file_sel_dialog.h"

FileSelDialog::FileSelDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Solutions"));
}
