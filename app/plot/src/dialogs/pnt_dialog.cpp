/*
 * Keeps an editable table and the plot window's waypoint arrays in step. ShowWaypoints copies the
 * arrays into the table, and ApplyWaypoints rebuilds them from the table after an edit, an
 * addition or a deletion. Since filling the table from code also emits change signals, Suppress is
 * raised around such fills to stop half-built tables from being written back. Rows that do not
 * qualify as waypoints are skipped when writing, so row numbers and waypoint indexes can differ
 * and selections are translated through WaypointOfRow.
 */
#include "dialogs/pnt_dialog.h"

#include <QShowEvent>
#include <QTableWidgetItem>

#include "dialogs/dialogs_plot.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"

namespace {

// Limits loading, adding and writing back alike.
constexpr int kMaxWaypoints = 99;
// A row's waypoint height (m) travels with its latitude cell.
constexpr int kHeightRole = Qt::UserRole + 1;

QString degreesText(double degrees) { return QString::number(degrees, 'f', 9); }

// Text that is no number counts as 0. The item must exist; ApplyWaypoints ensures this by testing
// RowIsWaypoint first.
double cellNumber(const QTableWidgetItem* item) {
    bool ok = false;
    const double x = item->text().toDouble(&ok);
    return ok ? x : 0.0;
}

}  // namespace

PntDialog::PntDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    PntList->setColumnCount(3);
    PntList->setHorizontalHeaderLabels({tr("Latitude (°)"), tr("Longitude (°)"), QStringLiteral("Name")});
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(BtnUpdate, &QPushButton::clicked, this, &PntDialog::BtnUpdateClick);
    connect(BtnDel, &QPushButton::clicked, this, &PntDialog::BtnDelClick);
    connect(BtnAdd, &QPushButton::clicked, this, &PntDialog::BtnAddClick);
    // This signal fires for changes made by code as well as by the user, which is why Suppress is
    // needed.
    connect(PntList, &QTableWidget::itemChanged, this, &PntDialog::PntListSetEditText);
    connect(PntList, &QTableWidget::itemSelectionChanged, this, &PntDialog::PntListClick);
    connect(PntList, &QTableWidget::itemDoubleClicked, this, &PntDialog::PntListDblClick);
}

void PntDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    const int dpi = physicalDpiX();
    // The widths are meant for 96 dots per inch and scale with the screen: at 144 the first column
    // is 180 pixels wide.
    PntList->setColumnWidth(0, 120 * dpi / 96);
    PntList->setColumnWidth(1, 120 * dpi / 96);
    PntList->setColumnWidth(2, 90 * dpi / 96);
}

// Creates missing cells and reuses existing ones. Setting the texts and the height emits
// itemChanged, so callers raise Suppress first.
void PntDialog::SetRow(int row, const QString& lat, const QString& lon, const QString& name, double height) {
    const QString texts[3] = {lat, lon, name};
    for (int c = 0; c < 3; c++) {
        QTableWidgetItem* item = PntList->item(row, c);
        if (!item) {
            item = new QTableWidgetItem;
            PntList->setItem(row, c, item);
        }
        item->setText(texts[c]);
    }
    PntList->item(row, 0)->setData(kHeightRole, height);
}

void PntDialog::ShowWaypoints() {
    Plot* plot = PlotOf(this);
    if (!plot) return;
    // Without this, the first cell placed in an empty table would trigger ApplyWaypoints, which
    // would find no complete row and set NWayPnt to 0 while the waypoints are still being read.
    Suppress = true;
    const int n = std::max(0, std::min(plot->NWayPnt, kMaxWaypoints));
    PntList->setRowCount(n);
    for (int i = 0; i < n; i++) {
        SetRow(i, degreesText(plot->PntPos[i][0]), degreesText(plot->PntPos[i][1]), plot->PntName[i], plot->PntPos[i][2]);
    }
    Suppress = false;
}

bool PntDialog::RowIsWaypoint(int row) const {
    for (int c = 0; c < 3; c++) {
        if (!PntList->item(row, c)) return false;
    }
    return !PntList->item(row, 2)->text().isEmpty();
}

int PntDialog::WaypointOfRow(int row) const {
    if (row < 0 || row >= PntList->rowCount() || !RowIsWaypoint(row)) return -1;
    int n = 0;
    // Counts with the same test that ApplyWaypoints uses, so the result matches the plot's index.
    // With names "A", "" and "C", row 2 is waypoint 1.
    for (int r = 0; r < row; r++) n += RowIsWaypoint(r) ? 1 : 0;
    return n;
}

// Packs the qualifying rows without gaps: n advances only after a row has been stored.
void PntDialog::ApplyWaypoints() {
    Plot* plot = PlotOf(this);
    if (Suppress || !plot) return;
    int n = 0;
    for (int r = 0; r < PntList->rowCount() && n < kMaxWaypoints; r++) {
        if (!RowIsWaypoint(r)) continue;
        plot->PntPos[n][0] = cellNumber(PntList->item(r, 0));
        plot->PntPos[n][1] = cellNumber(PntList->item(r, 1));
        plot->PntPos[n][2] = PntList->item(r, 0)->data(kHeightRole).toDouble();
        plot->PntName[n] = PntList->item(r, 2)->text();
        n++;
    }
    plot->NWayPnt = n;
    plot->UpdatePlot();
}

void PntDialog::BtnAddClick() {
    Plot* plot = PlotOf(this);
    if (!plot || PntList->rowCount() >= kMaxWaypoints) return;
    double rr[3], pos[3];
    // The negated comparison also rejects a NaN length, which `<= 0.0` would let through.
    if (!plot->GetCenterPos(rr) || !(vector_norm(rr, 3) > 0.0)) return;
    ecef_to_geodetic(rr, pos);
    Suppress = true;
    const int row = PntList->rowCount();
    PntList->setRowCount(row + 1);
    // The number is padded to two characters, so the third row is named "Point 3" with a space.
    // The angles arrive in radians and are shown in degrees; the height starts at 0.
    SetRow(row, degreesText(pos[0] * R2D), degreesText(pos[1] * R2D), QStringLiteral("Point%1").arg(row + 1, 2), 0.0);
    Suppress = false;
    ApplyWaypoints();
}

void PntDialog::BtnDelClick() {
    const QList<QTableWidgetItem*> selected = PntList->selectedItems();
    if (selected.isEmpty()) return;
    const int row = selected.first()->row();
    Suppress = true;
    // Copies each lower row up by one, height included, then drops the last row. Deleting row 1 of
    // 4 moves row 2 to 1 and row 3 to 2, and row 3 is removed.
    for (int r = row; r + 1 < PntList->rowCount(); r++) {
        QString texts[3];
        for (int c = 0; c < 3; c++) {
            const QTableWidgetItem* below = PntList->item(r + 1, c);
            texts[c] = below ? below->text() : QString();
        }
        const QTableWidgetItem* below = PntList->item(r + 1, 0);
        SetRow(r, texts[0], texts[1], texts[2], below ? below->data(kHeightRole).toDouble() : 0.0);
    }
    PntList->setRowCount(PntList->rowCount() - 1);
    // Must be cleared before the call below, because ApplyWaypoints returns at once while it is
    // set.
    Suppress = false;
    ApplyWaypoints();
}

void PntDialog::BtnUpdateClick() { ApplyWaypoints(); }

void PntDialog::PntListSetEditText() { ApplyWaypoints(); }

void PntDialog::PntListClick() {
    Plot* plot = PlotOf(this);
    const QList<QTableWidgetItem*> selected = PntList->selectedItems();
    if (!plot || selected.isEmpty()) return;
    const int waypoint = WaypointOfRow(selected.first()->row());
    // A row that is no waypoint gives -1, which passes the comparison and clears the selection, as
    // does an index the plot does not hold.
    plot->SelWayPnt = waypoint < plot->NWayPnt ? waypoint : -1;
    plot->UpdatePlot();
}

void PntDialog::PntListDblClick(QTableWidgetItem* item) {
    Plot* plot = PlotOf(this);
    if (!plot || !item) return;
    const int waypoint = WaypointOfRow(item->row());
    if (waypoint < 0 || waypoint >= plot->NWayPnt) return;
    plot->CenterTrackOn(plot->PntPos[waypoint][0], plot->PntPos[waypoint][1]);
}
