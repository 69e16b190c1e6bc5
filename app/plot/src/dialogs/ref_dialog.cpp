#include "dialogs/ref_dialog.h"

RefDialog::RefDialog(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("Stations")); }
