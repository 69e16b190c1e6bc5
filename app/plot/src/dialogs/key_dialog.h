// KeyDialog: the keywords a file stream's path may hold and what each is
// replaced by when the stream opens. A help window: no fields, no settings.
// KeywordSet chooses the groups shown (0: date and time keywords only).
#pragma once

#include <QDialog>

#include "ui_key_dialog.h"

class KeyDialog : public QDialog, public Ui::KeyDialog {
    Q_OBJECT
public:
    explicit KeyDialog(QWidget* parent);

    int KeywordSet = 0;  // 0 to 3

public slots:
    void BtnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
};
