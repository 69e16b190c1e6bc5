/*
 * Fills the about box from AboutText and IconIndex when it is shown, so the opener sets both
 * beforehand.
 */
#include "dialogs/about_dialog.h"

#include <QPixmap>
#include <QShowEvent>

namespace {

// Version of the positioning engine the window is built on.
const char* const kEngineVersion = "1.2.7";

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) { setupUi(this); }

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    if (event->spontaneous()) return;
    if (IconIndex >= 1 && IconIndex <= 6) {
        wgIcon->setPixmap(QPixmap(QStringLiteral(":/icons/vav%1.bmp").arg(IconIndex)));
    }
    lbAbout->setText(AboutText);
    lbVersion->setText(tr("with DARAVO ver.%1 %2").arg(QLatin1String(kEngineVersion), QString()));
    lbRights->setText(tr("Copyright (C) the authors of the DARAVO engine\nAll rights reserved."));
    // This runs at every such show; the unique flag prevents duplicate connections.
    connect(pbOkay, &QPushButton::clicked, this, &QDialog::accept, Qt::UniqueConnection);
}
