#include "dialogs/sky_img_dialog.h"

SkyImgDialog::SkyImgDialog(QWidget* parent) : QDialog(parent) {}
