// GoogleMapView: the plot window's map view. No page engine is hosted (the
// page would fetch online map tiles), so the map area stays empty; the view
// keeps its own state (centre, zoom level, fixed centre, solution marks)
// under its controls, and its start-up timer waits for a page that never
// becomes ready.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include "ui_google_map_view.h"

class GoogleMapView : public QDialog, public Ui::GoogleMapView {
    Q_OBJECT
public:
    explicit GoogleMapView(QWidget* parent = nullptr);

    void SetView(double lat, double lon, int zoom);
    void SetCent(double lat, double lon);
    // Levels outside 2..21 are ignored.
    void SetZoom(int zoom);
    // Mark 1 or 2 at a geodetic position (latitude and longitude in radians).
    void PosMark(int mark, const double* pos);
    void AddMark(double lat, double lon, const QString& title, const QString& message);
    void ClearMark();
    void HighlightMark(const QString& title);
    void ShowMark(int mark);
    void HideMark(int mark);
    // Whether a page is loaded and ready: never, here.
    bool PageReady() const { return false; }

    double Lat = 0.0, Lon = 0.0;  // centre (degrees)
    double Zoom = 2;              // whole zoom level, 2..21
    bool FixCent = true;
    double MarkPos[2][2] = {};    // marks 1 and 2: latitude, longitude (degrees)
    bool PageLoadedFlag = false;
    QTimer Timer1;

public slots:
    void FormCreate();
    void Timer1Timer();
    void BtnShrinkClick();
    void BtnExpandClick();
    void BtnFixCentClick();
    void BtnCloseClick();
    void PageLoaded(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
