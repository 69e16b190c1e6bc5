#include "dialogs/plot_opt_dialog.h"

#include "dialogs/ref_dialog.h"

PlotOptDialog::PlotOptDialog(QWidget* parent) : QDialog(parent), refDialog(new RefDialog(this)) {
    setWindowTitle(QStringLiteral("Options"));
}
