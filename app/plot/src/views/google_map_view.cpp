/*
 * Keeps the centre, zoom level and two mark positions of a map dialog, changed by its buttons or
 * by callers. The zoom buttons go through SetZoom and its limits, while SetView stores its level
 * unchecked. Timer1 ticks every 300 ms once the event loop runs, but each tick returns at once
 * because PageReady is false.
 */
#include "views/google_map_view.h"

#include <QResizeEvent>

#include "geo/constants.h"

GoogleMapView::GoogleMapView(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(&Timer1, &QTimer::timeout, this, &GoogleMapView::Timer1Timer);
    connect(BtnShrink, &QPushButton::clicked, this, &GoogleMapView::BtnShrinkClick);
    connect(BtnExpand, &QPushButton::clicked, this, &GoogleMapView::BtnExpandClick);
    connect(BtnFixCent, &QPushButton::clicked, this, &GoogleMapView::BtnFixCentClick);
    connect(BtnClose, &QPushButton::clicked, this, &GoogleMapView::BtnCloseClick);
    QTimer::singleShot(0, this, &GoogleMapView::FormCreate);
}

void GoogleMapView::FormCreate() { Timer1.start(300); }

void GoogleMapView::Timer1Timer() {
    if (!PageReady()) return;
}

void GoogleMapView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (FixCent) SetCent(Lat, Lon);
}

// The limits are left to SetZoom: at level 2 this asks for 1, which is ignored, so the level stays
// 2.
void GoogleMapView::BtnShrinkClick() { SetZoom(static_cast<int>(Zoom) - 1); }

void GoogleMapView::BtnExpandClick() { SetZoom(static_cast<int>(Zoom) + 1); }

void GoogleMapView::BtnFixCentClick() {
    FixCent = BtnFixCent->isChecked();
    if (FixCent) SetCent(Lat, Lon);
}

void GoogleMapView::BtnCloseClick() { close(); }

void GoogleMapView::PageLoaded(bool ok) {
    if (ok) PageLoadedFlag = true;
}

void GoogleMapView::SetView(double lat, double lon, int zoom) {
    Lat = lat;
    Lon = lon;
    Zoom = zoom;
}

void GoogleMapView::SetCent(double lat, double lon) {
    Lat = lat;
    Lon = lon;
}

void GoogleMapView::SetZoom(int zoom) {
    if (zoom < 2 || zoom > 21) return;
    Zoom = zoom;
}

void GoogleMapView::PosMark(int mark, const double* pos) {
    // Guards the index below: only marks 1 and 2 have a row in MarkPos.
    if (mark < 1 || mark > 2) return;
    MarkPos[mark - 1][0] = pos[0] * R2D;
    MarkPos[mark - 1][1] = pos[1] * R2D;
}

void GoogleMapView::AddMark(double, double, const QString&, const QString&) {}
void GoogleMapView::ClearMark() {}
void GoogleMapView::HighlightMark(const QString&) {}
void GoogleMapView::ShowMark(int) {}
void GoogleMapView::HideMark(int) {}
