// SpanDialog: the time-span dialog. A carrier of values: the opener sets the
// members, runs the dialog modally and reads them back when it is accepted.
// Times are shown as calendar values of the whole seconds since 1970 (the
// labels name the scale, GPST); the editors take 1970-01-01 00:00:00 to
// 2106-02-07 06:28:15, the range of an unsigned 32-bit count of seconds.
// A start, end or interval the user leaves as shown comes back exactly as it
// was set (with its fraction of a second, or an interval that is no entry).
#pragma once

#include <QDialog>

#include "common/gnsstime.h"
#include "dialogs/shown_values.h"
#include "ui_span_dialog.h"

class SpanDialog : public QDialog, private Ui::SpanDialog {
    Q_OBJECT
public:
    explicit SpanDialog(QWidget* parent);

    int UseStart = 1;          // the start time applies
    int UseEnd = 1;            // the end time applies
    int UseInterval = 1;       // the interval applies
    int StartEditable = 1;     // 0 locked; 1 editable; 2 editable, the box not switchable
    int EndEditable = 1;
    int IntervalEditable = 1;
    gnsstime_t StartTime{0, 0.0};  // GPS time
    gnsstime_t EndTime{0, 0.0};
    double Interval = 0.0;     // s

public slots:
    void BtnOkClick();
    void TimeStartFClick();
    void TimeEndFClick();
    void TimeIntFClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnable();

    ShownValues Shown;
};
