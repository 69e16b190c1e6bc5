// SpanDialog: the time-span dialog. A carrier of values: the opener sets the
// members, runs the dialog modally and reads them back when it is accepted.
#pragma once

#include <QDialog>

#include "common/gnsstime.h"

class SpanDialog : public QDialog {
    Q_OBJECT
public:
    explicit SpanDialog(QWidget* parent);

    int UseStart = 1;          // the start time applies
    int UseEnd = 1;            // the end time applies
    int UseInterval = 1;       // the interval applies
    int StartEditable = 1;     // 0 locked, 1 editable, 2 editable and always applied
    int EndEditable = 1;
    int IntervalEditable = 1;
    gnsstime_t StartTime{0, 0.0};  // GPS time
    gnsstime_t EndTime{0, 0.0};
    double Interval = 0.0;     // s
};
