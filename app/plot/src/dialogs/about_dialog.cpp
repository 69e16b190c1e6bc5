#include "dialogs/about_dialog.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("About")); }
