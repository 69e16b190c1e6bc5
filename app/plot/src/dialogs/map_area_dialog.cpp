#include "dialogs/map_area_dialog.h"

MapAreaDialog::MapAreaDialog(QWidget* parent) : QDialog(parent) {}

void MapAreaDialog::SyncFromPlot() {}
