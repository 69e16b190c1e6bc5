/*
 * Holds the state of a globe window and lets its buttons change it: centre, range, heading, and
 * shown flags for two marks and two tracks. Clicks act once, while the hold buttons set a
 * direction field and run Timer2, whose ticks step the range or heading until release. Setters
 * only store values, and those that take a mark or track number ignore anything but 1 and 2. The
 * shown flags and the heading button decide through UpdateEnable which buttons can be used. Timer1
 * starts once the event loop runs, and its tick returns at once because PageReady is false.
 */
#include "views/google_earth_view.h"

#include <QResizeEvent>

#include <algorithm>

#include "geo/constants.h"

namespace {

constexpr double kDefaultRange = 4.322;

}  // namespace

GoogleEarthView::GoogleEarthView(QWidget* parent) : QMainWindow(parent) {
    // Creates the widgets, so it has to come before any use of the tool bars and buttons below.
    setupUi(this);
    // A separator before the option buttons and before each group of the
    // second tool bar's buttons.
    toolBar->insertSeparator(toolBar->actions().value(0));
    // The list is taken before the separators go in, so 2 and 6 count the original buttons and the
    // first insertion does not shift the second.
    const QList<QAction*> actions = toolBar_2->actions();
    toolBar_2->insertSeparator(actions.value(2));
    toolBar_2->insertSeparator(actions.value(6));
    FixCent = BtnFixCent->isChecked();
    // Every 300 ms: without a page the timer never stops, and a zero
    // interval would keep a core busy.
    Timer1.setInterval(300);
    connect(&Timer1, &QTimer::timeout, this, &GoogleEarthView::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &GoogleEarthView::Timer2Timer);
    connect(BtnGENorm, &QToolButton::clicked, this, &GoogleEarthView::BtnGENormClick);
    connect(BtnGETilt, &QToolButton::clicked, this, &GoogleEarthView::BtnGETiltClick);
    connect(BtnHeading, &QToolButton::clicked, this, &GoogleEarthView::BtnHeadingClick);
    connect(BtnClose, &QPushButton::clicked, this, &GoogleEarthView::BtnCloseClick);
    connect(BtnFixCent, &QToolButton::clicked, this, &GoogleEarthView::BtnFixCentClick);
    connect(BtnEnaAlt, &QToolButton::clicked, this, &GoogleEarthView::BtnEnaAltClick);
    connect(BtnShrink, &QToolButton::pressed, this, &GoogleEarthView::BtnShrinkPressed);
    connect(BtnShrink, &QToolButton::released, this, &GoogleEarthView::BtnShrinkReleased);
    connect(BtnRotL, &QToolButton::pressed, this, &GoogleEarthView::BtnRotLPressed);
    connect(BtnRotL, &QToolButton::released, this, &GoogleEarthView::BtnRotLReleased);
    connect(BtnRotR, &QToolButton::pressed, this, &GoogleEarthView::BtnRotRPressed);
    connect(BtnRotR, &QToolButton::released, this, &GoogleEarthView::BtnRotRReleased);
    QTimer::singleShot(0, this, &GoogleEarthView::FormCreate);
}

void GoogleEarthView::FormCreate() { Timer1.start(); }

void GoogleEarthView::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (FixCent) SetCent(Lat, Lon);
}

void GoogleEarthView::BtnGENormClick() {}
void GoogleEarthView::BtnGETiltClick() {}
void GoogleEarthView::BtnOpt1Click() { SendOpts(); }

void GoogleEarthView::BtnHeadingClick() {
    // The click arrives after the button has toggled, so this is the new state: switching it off
    // turns the view back to heading 0, and UpdateEnable then frees the rotation buttons.
    if (!BtnHeading->isChecked()) SetHeading(0.0);
    UpdateEnable();
}

void GoogleEarthView::BtnCloseClick() { close(); }

void GoogleEarthView::BtnFixCentClick() {
    FixCent = BtnFixCent->isChecked();
    if (FixCent) SetCent(Lat, Lon);
}

void GoogleEarthView::BtnEnaAltClick() { SendOpts(); }

void GoogleEarthView::BtnShrinkPressed() {
    Timer2.start();
    ZoomDir = 1;
}

void GoogleEarthView::BtnShrinkReleased() {
    ZoomDir = 0;
    Timer2.stop();
}

void GoogleEarthView::BtnRotLPressed() {
    Timer2.start();
    RotDir = 1;
}

void GoogleEarthView::BtnRotLReleased() {
    RotDir = 0;
    Timer2.stop();
}

void GoogleEarthView::BtnRotRPressed() {
    Timer2.start();
    RotDir = -1;
}

void GoogleEarthView::BtnRotRReleased() {
    RotDir = 0;
    Timer2.stop();
}

// isHidden tells the panel's own state even while the window is not on screen, so this toggles
// correctly there too.
void GoogleEarthView::BtnOptClick() { Panel8->setVisible(Panel8->isHidden()); }

void GoogleEarthView::Timer1Timer() {
    if (!PageReady()) return;
}

void GoogleEarthView::Timer2Timer() {
    if (ZoomDir > 0) {
        // Each tick changes the range by 5 percent: 100 becomes 105, and 19500 stops at the 20000
        // limit. A range still at 0 stays 0 here, and SetRange then replaces it with
        // kDefaultRange.
        Range = std::min(Range * 1.05, 20000.0);
        SetRange(Range);
    } else if (ZoomDir < 0) {
        Range = std::max(Range / 1.05, 0.01);
        SetRange(Range);
    }
    if (RotDir != 0) {
        Heading += RotDir > 0 ? 3.0 : -3.0;
        // Keeps the heading within -180..180: 179 + 3 = 182 becomes -178. One turn of correction
        // is enough only if the heading was in that range before the step, since SetHeading does
        // not wrap.
        if (Heading > 180.0) Heading -= 360.0;
        if (Heading < -180.0) Heading += 360.0;
        SetHeading(Heading);
    }
}

void GoogleEarthView::PageLoaded(bool ok) {
    if (!ok) return;
    PageLoadedFlag = true;
    InitPage();
}

void GoogleEarthView::SetView(double lat, double lon, double range, double heading) {
    Lat = lat;
    Lon = lon;
    // A zero or negative range would leave the 5 percent steps nothing to scale, so it falls back
    // to the default.
    Range = range > 0.0 ? range : kDefaultRange;
    Heading = heading;
}

void GoogleEarthView::SetCent(double lat, double lon) {
    Lat = lat;
    Lon = lon;
}

void GoogleEarthView::SetRange(double range) { Range = range > 0.0 ? range : kDefaultRange; }

void GoogleEarthView::SetHeading(double heading) { Heading = heading; }

void GoogleEarthView::SetMark(int mark, const double* pos) {
    // Checked before the number is turned into an index, so 0 or 3 cannot write outside the
    // two-row array.
    if (!validNumber(mark)) return;
    MarkPos[mark - 1][0] = pos[0] * R2D;
    MarkPos[mark - 1][1] = pos[1] * R2D;
}

void GoogleEarthView::SetShown(int (&shown)[2], int number, int value) {
    if (!validNumber(number)) return;
    shown[number - 1] = value;
    UpdateEnable();
}

void GoogleEarthView::ShowMark(int mark) { SetShown(MarkVisible, mark, 1); }
void GoogleEarthView::HideMark(int mark) { SetShown(MarkVisible, mark, 0); }
void GoogleEarthView::ShowTrack(int track) { SetShown(TrackVisible, track, 1); }
void GoogleEarthView::HideTrack(int track) { SetShown(TrackVisible, track, 0); }
void GoogleEarthView::ClearTrack(int track) { SetShown(TrackVisible, track, 0); }

void GoogleEarthView::ShowPoint() {}
void GoogleEarthView::HidePoint() {}
void GoogleEarthView::UpdatePoints() {}

bool GoogleEarthView::LoadTrack(int, const solbuf_t*) { return false; }

// The caller provides room for 11 values. Their order must match the one in SetOptButtons, so that
// a saved set can be restored.
void GoogleEarthView::GetOpts(int* opts) const {
    const QAbstractButton* buttons[11] = {BtnOpt1, BtnOpt2, BtnOpt3, BtnOpt4,   BtnOpt5,   BtnOpt6,
                                          BtnOpt7, BtnOpt8, BtnOpt9, BtnEnaAlt, BtnHeading};
    for (int i = 0; i < 11; i++) opts[i] = buttons[i]->isChecked() ? 1 : 0;
}

void GoogleEarthView::SetOptButtons(const int* opts) {
    QAbstractButton* buttons[11] = {BtnOpt1, BtnOpt2, BtnOpt3, BtnOpt4,   BtnOpt5,   BtnOpt6,
                                    BtnOpt7, BtnOpt8, BtnOpt9, BtnEnaAlt, BtnHeading};
    // setChecked does not emit clicked, so the click slots connected in the constructor do not
    // run.
    for (int i = 0; i < 11; i++) buttons[i]->setChecked(opts[i] != 0);
}

void GoogleEarthView::SendOpts() {
    int opts[11];
    GetOpts(opts);
}

void GoogleEarthView::InitPage() {
    for (int i = 0; i < 2; i++) {
        MarkVisible[i] = TrackVisible[i] = 0;
        MarkPos[i][0] = MarkPos[i][1] = 0.0;
    }
}

void GoogleEarthView::UpdateEnable() {
    // Either mark being shown is enough; tracks do not count.
    BtnEnaAlt->setEnabled(MarkVisible[0] || MarkVisible[1]);
    BtnRotL->setEnabled(!BtnHeading->isChecked());
    BtnRotR->setEnabled(!BtnHeading->isChecked());
}
