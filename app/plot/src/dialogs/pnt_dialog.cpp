#include "dialogs/pnt_dialog.h"

PntDialog::PntDialog(QWidget* parent) : QDialog(parent) {}

void PntDialog::ShowWaypoints() {}
