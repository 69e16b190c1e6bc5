#include "dialogs/vec_map_dialog.h"

VecMapDialog::VecMapDialog(QWidget* parent) : QDialog(parent) {}
