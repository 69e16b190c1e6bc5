/*
 * Shows two times and an interval for editing and gives them back on OK. Each time is split over a
 * date editor and a time editor whose limits depend on each other, and both work in UTC so that no
 * local offset shifts the seconds. showEvent fills the widgets, records their state in Shown and
 * then sets what is enabled; BtnOkClick converts back only the values whose widgets differ from
 * that record. The check boxes have flags of their own, so switching a time off does not change
 * it.
 */
#include "dialogs/span_dialog.h"

#include <QDateTime>
#include <QShowEvent>

#include <algorithm>
#include <cstdint>

namespace {

constexpr qint64 kLastSecond = 4294967295LL;  // 2106-02-07 06:28:15

const QDateTime& lastDateTime() {
    static const QDateTime last = QDateTime::fromSecsSinceEpoch(kLastSecond, Qt::UTC);
    return last;
}

// The editors of one time: dates from 1970-01-01 to the last date, and on the
// last date times up to the last second.
void limitEditors(QDateEdit* date, QTimeEdit* time) {
    date->setTimeSpec(Qt::UTC);
    date->setDateRange(QDate(1970, 1, 1), lastDateTime().date());
    auto limitTime = [time](const QDate& day) {
        // The last day ends at 06:28:15, earlier days at 23:59:59.999. The limit has to move with
        // the date, otherwise the editors could name a second beyond the 32-bit range.
        time->setMaximumTime(day >= lastDateTime().date() ? lastDateTime().time() : QTime(23, 59, 59, 999));
    };
    QObject::connect(date, &QDateEdit::dateChanged, time, limitTime);
    // The signal reports only later changes, so the limit for the starting date is set by hand.
    limitTime(date->date());
}

void showTime(gnsstime_t t, QDateEdit* date, QTimeEdit* time) {
    // The unsigned 32-bit count of whole seconds; the fraction is not shown.
    const QDateTime shown = QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(t.time), Qt::UTC);
    // The date goes first because it sets the limit of the time editor. Coming from the last day,
    // 12:00:00 would otherwise be cut to 06:28:15 before the earlier date is in place.
    date->setDate(shown.date());
    time->setTime(shown.time());
}

gnsstime_t readTime(const QDateEdit* date, const QTimeEdit* time) {
    const QDateTime value(date->date(), time->time(), Qt::UTC);
    // The clamp keeps the result between 0 and 4294967295, whatever the editors hold; the
    // milliseconds go separately into the fraction, 250 becoming 0.25.
    const qint64 seconds = std::clamp<qint64>(value.toSecsSinceEpoch(), 0, kLastSecond);
    return gnsstime_t{static_cast<int64_t>(seconds), time->time().msec() / 1000.0};
}

}  // namespace

SpanDialog::SpanDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    limitEditors(TimeY1, TimeH1);
    limitEditors(TimeY2, TimeH2);
    connect(TimeStartF, &QCheckBox::clicked, this, &SpanDialog::TimeStartFClick);
    connect(TimeEndF, &QCheckBox::clicked, this, &SpanDialog::TimeEndFClick);
    connect(TimeIntF, &QCheckBox::clicked, this, &SpanDialog::TimeIntFClick);
    connect(BtnOk, &QPushButton::clicked, this, &SpanDialog::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SpanDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    TimeStartF->setChecked(UseStart != 0);
    TimeEndF->setChecked(UseEnd != 0);
    TimeIntF->setChecked(UseInterval != 0);
    showTime(StartTime, TimeY1, TimeH1);
    showTime(EndTime, TimeY2, TimeH2);
    const int entry = EditTimeInt->findText(QString::number(Interval, 'g', 6));
    // An interval that is no entry leaves the earlier choice standing. As that choice is then
    // remembered, OK keeps Interval unless the user picks another entry.
    if (entry >= 0) EditTimeInt->setCurrentIndex(entry);
    Shown.clear();
    for (const QWidget* widget : {static_cast<QWidget*>(TimeY1), static_cast<QWidget*>(TimeH1),
                                  static_cast<QWidget*>(TimeY2), static_cast<QWidget*>(TimeH2),
                                  static_cast<QWidget*>(EditTimeInt)}) {
        Shown.remember(widget);
    }
    // setChecked does not emit clicked, so the slots have not run and the enabled states must be
    // set here, after the boxes.
    UpdateEnable();
}

void SpanDialog::UpdateEnable() {
    TimeY1->setEnabled(TimeStartF->isChecked() && StartEditable != 0);
    TimeH1->setEnabled(TimeStartF->isChecked() && StartEditable != 0);
    TimeY2->setEnabled(TimeEndF->isChecked() && EndEditable != 0);
    TimeH2->setEnabled(TimeEndF->isChecked() && EndEditable != 0);
    EditTimeInt->setEnabled(TimeIntF->isChecked() && IntervalEditable != 0);
    // With the value 2 the check box is locked but its editors stay usable while it is checked;
    // with 0 both are locked.
    TimeStartF->setEnabled(StartEditable == 1);
    TimeEndF->setEnabled(EndEditable == 1);
    TimeIntF->setEnabled(IntervalEditable == 1);
}

void SpanDialog::BtnOkClick() {
    UseStart = TimeStartF->isChecked() ? 1 : 0;
    UseEnd = TimeEndF->isChecked() ? 1 : 0;
    UseInterval = TimeIntF->isChecked() ? 1 : 0;
    // Date and time form one value, so a change in either reads both again, and the fraction
    // hidden from the user is then replaced by the editor's milliseconds.
    if (!Shown.unchanged(TimeY1) || !Shown.unchanged(TimeH1)) StartTime = readTime(TimeY1, TimeH1);
    if (!Shown.unchanged(TimeY2) || !Shown.unchanged(TimeH2)) EndTime = readTime(TimeY2, TimeH2);
    if (!Shown.unchanged(EditTimeInt)) Interval = EditTimeInt->currentText().toDouble();
    accept();
}

void SpanDialog::TimeStartFClick() { UpdateEnable(); }

void SpanDialog::TimeEndFClick() { UpdateEnable(); }

void SpanDialog::TimeIntFClick() { UpdateEnable(); }
