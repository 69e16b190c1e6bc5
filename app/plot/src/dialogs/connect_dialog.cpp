#include "dialogs/connect_dialog.h"

ConnectDialog::ConnectDialog(QWidget* parent) : QDialog(parent) {}
