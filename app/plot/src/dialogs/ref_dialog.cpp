/*
 * Lists reference stations from a file and returns the position of the one chosen. Each
 * non-spontaneous show reads StationFile again, fills in the distances from OriginPos and sorts
 * the rows, so the caller sets both before opening the dialog. The reader looks at the file's
 * content to choose between the plain list and SINEX; both paths add rows through AddStationRow
 * and finish with UpdateDistances. The table's texts are the only store of the stations, so
 * distances, sorting and the final choice parse the cells again.
 */
#include "dialogs/ref_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QShowEvent>
#include <QTableWidgetItem>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geo/coordinates.h"
#include "math/matrix.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr int kColumns = 7;
constexpr int kDistanceColumn = 6;

QString cellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

RefDialog::RefDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(StaList, &QTableWidget::cellDoubleClicked, this, &RefDialog::StaListDblClick);
    connect(BtnOK, &QPushButton::clicked, this, &RefDialog::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnFind, &QPushButton::clicked, this, &RefDialog::BtnFindClick);
    connect(BtnLoad, &QPushButton::clicked, this, &RefDialog::BtnLoadClick);
    connect(FindStr, &QLineEdit::returnPressed, this, &RefDialog::FindList);
}

void RefDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    StaList->setColumnCount(kColumns);
    const QChar degree(0x00B0);
    StaList->setHorizontalHeaderLabels({tr("No"), tr("Latitude(%1)").arg(degree), tr("Longitude(%1)").arg(degree),
                                        tr("Height(m)"), tr("Id"), tr("Name"), tr("Dist(km)")});
    // Twice the dots per inch divided by 96 doubles the listed widths on a 96 dpi screen: 30
    // becomes 60 pixels.
    ColumnScale = 2 * physicalDpiX();
    const int widths[kColumns] = {30, 80, 90, 65, 40, 70, 55};
    for (int i = 0; i < kColumns; i++) StaList->setColumnWidth(i, widths[i] * ColumnScale / 96);
    ReadStationList();
    SortByDistance();
}

void RefDialog::ReadStationList() {
    // The list is emptied before the file is opened, so a file that cannot be read leaves an empty
    // list and the previous window title.
    StaList->setRowCount(0);
    QFile file(StationFile);
    if (!file.open(QIODevice::ReadOnly)) return;
    // The marker may stand anywhere in the file. ReadSinexList opens the file by itself, so this
    // handle is closed first.
    if (file.readAll().contains("%=SNX")) {
        file.close();
        ReadSinexList();
        return;
    }
    // readAll left the position at the end, where the loop below would stop at once.
    file.seek(0);
    int n = 0;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        const int comment = line.indexOf(QLatin1Char('%'));
        if (comment >= 0) line.truncate(comment);
        const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A row needs exactly latitude, longitude, height, id and name. A name containing a space
        // makes six fields, and the line is skipped.
        if (fields.size() != 5) continue;
        const double pos[3] = {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()};
        // The row is added first, because AddStationRow fills the last row of the table.
        StaList->setRowCount(++n);
        AddStationRow(n, pos, fields[3], fields[4]);
    }
    UpdateDistances();
    setWindowTitle(StationFile);
}

void RefDialog::ReadSinexList() {
    QFile file(StationFile);
    if (!file.open(QIODevice::ReadOnly)) return;
    bool inEstimates = false;
    int n = 0;
    // Coordinates of the site being read; a station is complete when X, Y
    // and Z of the same site were read (bits 1, 2, 4 of `have`).
    QString site;
    double xyz[3] = {0.0, 0.0, 0.0};
    int have = 0;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        const QString line = QString::fromLatin1(raw).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (line.contains(QLatin1String("-SOLUTION/ESTIMATE"))) {
            inEstimates = false;
            continue;
        }
        if (line.contains(QLatin1String("+SOLUTION/ESTIMATE"))) {
            inEstimates = true;
            continue;
        }
        // The value occupies characters 47 to 67 counted from 0, so a shorter line cannot hold it
        // completely.
        if (!inEstimates || line.size() <= 67) continue;
        const QString type = line.mid(7, 4), code = line.mid(14, 4);
        const int axis = type == QLatin1String("STAX") ? 0 : type == QLatin1String("STAY") ? 1
                       : type == QLatin1String("STAZ") ? 2 : -1;
        if (axis < 0) continue;
        // A new site code discards an incomplete set of the previous site, so coordinates of two
        // sites are never mixed.
        if (code != site) {
            site = code;
            have = 0;
        }
        bool ok = false;
        const double value = line.mid(47, 21).trimmed().toDouble(&ok);
        if (!ok) continue;
        xyz[axis] = value;
        have |= 1 << axis;
        // Reading X, Y and Z in turn takes `have` through 1, 3 and 7, and at 7 the station is
        // written. The order of the three does not matter.
        if (have != 7) continue;
        have = 0;
        double pos[3];
        // The conversion yields radians, while the table holds degrees like the plain list.
        ecef_to_geodetic(xyz, pos);
        pos[0] *= kRadToDeg;
        pos[1] *= kRadToDeg;
        StaList->setRowCount(++n);
        AddStationRow(n, pos, code, QString());
    }
    UpdateDistances();
    setWindowTitle(StationFile);
}

// `number` is the count from 1 shown in the first column. The distance cell is created empty,
// because UpdateDistances and SortByDistance write to existing items without a null check.
void RefDialog::AddStationRow(int number, const double* pos, const QString& id, const QString& name) {
    const int row = StaList->rowCount() - 1;
    const QString texts[kColumns] = {QString::number(number),   QString::number(pos[0], 'f', 9),
                                     QString::number(pos[1], 'f', 9), QString::number(pos[2], 'f', 4),
                                     id, name, QString()};
    for (int i = 0; i < kColumns; i++) StaList->setItem(row, i, new QTableWidgetItem(texts[i]));
}

void RefDialog::UpdateDistances() {
    // The length of this mix of degrees and metres serves just as a test for a set origin. With
    // all three values zero, the distances stay empty.
    if (!(vector_norm(OriginPos, 3) > 0.0)) return;
    const double origin[3] = {OriginPos[0] * kDegToRad, OriginPos[1] * kDegToRad, OriginPos[2]};
    double r0[3];
    geodetic_to_ecef(origin, r0);
    for (int row = 0; row < StaList->rowCount(); row++) {
        if (cellText(StaList, row, 1).isEmpty()) continue;
        const double pos[3] = {cellText(StaList, row, 1).toDouble() * kDegToRad,
                               cellText(StaList, row, 2).toDouble() * kDegToRad, cellText(StaList, row, 3).toDouble()};
        double r[3];
        geodetic_to_ecef(pos, r);
        // The distance is the straight line between the two earth-centred points, not the way
        // along the surface, and is shown in kilometres with one decimal.
        const double d[3] = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
        StaList->item(row, kDistanceColumn)->setText(QString::number(vector_norm(d, 3) / 1000.0, 'f', 1));
    }
}

// Nearest first by the distance as a number; rows without a distance last;
// rows of equal distance keep their order in the file.
void RefDialog::SortByDistance() {
    const int rows = StaList->rowCount();
    struct Row {
        bool hasDistance;
        double distance;
        QStringList cells;
    };
    std::vector<Row> list;
    list.reserve(rows);
    // The rows are copied out before sorting, since writing sorted rows straight into the table
    // would overwrite ones still needed.
    for (int row = 0; row < rows; row++) {
        Row r{false, 0.0, {}};
        for (int column = 0; column < kColumns; column++) r.cells << cellText(StaList, row, column);
        // An empty cell fails to parse and clears hasDistance. Comparing numbers puts 9.5 before
        // 10.0, which a comparison of texts would reverse.
        r.distance = r.cells[kDistanceColumn].toDouble(&r.hasDistance);
        list.push_back(std::move(r));
    }
    std::stable_sort(list.begin(), list.end(), [](const Row& a, const Row& b) {
        if (a.hasDistance != b.hasDistance) return a.hasDistance;
        return a.hasDistance && a.distance < b.distance;
    });
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < kColumns; column++) {
            StaList->item(row, column)->setText(list[row].cells[column]);
        }
    }
}

// Columns 1 to 3 are latitude, longitude and height, so the result is in degrees and metres with
// the precision displayed. A missing cell gives 0.
void RefDialog::SelectRow(int row) {
    for (int i = 0; i < 3; i++) SelectedPos[i] = cellText(StaList, row, i + 1).toDouble();
}

void RefDialog::BtnOKClick() {
    const int row = StaList->currentRow();
    // Without a current row the dialog ends as cancelled, so the caller keeps its own position
    // instead of taking an old SelectedPos.
    if (row < 0) {
        reject();
        return;
    }
    SelectRow(row);
    accept();
}

void RefDialog::StaListDblClick(int row, int /*column*/) {
    SelectRow(row);
    accept();
}

void RefDialog::BtnLoadClick() {
    const QString file = QFileDialog::getOpenFileName(this, tr("Load Station List..."), StationFile,
                                                      tr("Position File (*.pos *.snx);;All (*.*)"));
    // A cancelled chooser keeps the file and its list.
    if (file.isEmpty()) return;
    StationFile = QDir::toNativeSeparators(file);
    ReadStationList();
}

void RefDialog::BtnFindClick() { FindList(); }

void RefDialog::FindList() {
    // Searches all columns for the text, ignoring case. The first hit becomes the current item,
    // and so the row that BtnOKClick takes; without a hit the current row stays.
    const QList<QTableWidgetItem*> found = StaList->findItems(FindStr->text(), Qt::MatchContains);
    if (found.isEmpty()) return;
    StaList->setCurrentItem(found.first());
}
