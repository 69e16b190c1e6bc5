// GoogleEarthView: the plot window's globe view. No page engine is hosted
// (the page would fetch online imagery), so the globe area stays empty; the
// view keeps its own state (centre, range, heading, marks and tracks shown,
// mark positions, hold-to-zoom and hold-to-rotate) under its controls, and
// its start-up timer waits for a page that never becomes ready.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include "solution/solution_in.h"
#include "ui_google_earth_view.h"

class GoogleEarthView : public QMainWindow, public Ui::GoogleEarthView {
    Q_OBJECT
public:
    explicit GoogleEarthView(QWidget* parent = nullptr);

    void SetView(double lat, double lon, double range, double heading);
    void SetCent(double lat, double lon);
    void SetRange(double range);
    void SetHeading(double heading);
    // Mark 1 or 2 at a geodetic position (latitude and longitude in radians).
    void SetMark(int mark, const double* pos);
    void ShowMark(int mark);
    void HideMark(int mark);
    void ShowTrack(int track);
    void HideTrack(int track);
    void ClearTrack(int track);
    void ShowPoint();
    void HidePoint();
    void UpdatePoints();
    // Needs a ready page: false here.
    bool LoadTrack(int track, const solbuf_t* sol);
    void GetOpts(int* opts) const;
    void SetOptButtons(const int* opts);
    void SendOpts();
    void InitPage();
    void UpdateEnable();
    // Whether a page is loaded and ready: never, here.
    bool PageReady() const { return false; }

    double Lat = 0.0, Lon = 0.0;  // centre (degrees)
    double Range = 0.0;
    double Heading = 0.0;         // degrees, -180..180
    double MarkPos[2][2] = {};    // marks 1 and 2: latitude, longitude (degrees)
    int MarkVisible[2] = {0, 0};
    int TrackVisible[2] = {0, 0};
    int ZoomDir = 0;
    int RotDir = 0;
    bool FixCent = false;
    int Ready = 0;
    bool PageLoadedFlag = false;
    QTimer Timer1;
    QTimer Timer2;

public slots:
    void FormCreate();
    void BtnGENormClick();
    void BtnGETiltClick();
    void BtnOpt1Click();
    void BtnHeadingClick();
    void BtnCloseClick();
    void BtnFixCentClick();
    void BtnEnaAltClick();
    void BtnShrinkPressed();
    void BtnShrinkReleased();
    void BtnRotLPressed();
    void BtnRotLReleased();
    void BtnRotRPressed();
    void BtnRotRReleased();
    void BtnOptClick();
    void Timer1Timer();
    void Timer2Timer();
    void PageLoaded(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static bool validNumber(int n) { return n == 1 || n == 2; }
    // Sets the shown flag of mark or track `number` (1 or 2; others are
    // ignored) and brings the buttons up to date.
    void SetShown(int (&shown)[2], int number, int value);
};
