// The plot window as a whole: its form, its members after construction, its
// signals and slots, the process-wide objects and destruction during a read.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QImage>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QtTest/QTest>

#include "chart_frame.h"
#include "dialogs/file_sel_dialog.h"
#include "dialogs/plot_opt_dialog.h"
#include "dialogs/ref_dialog.h"
#include "plot_test_support.h"
#include "plot_window_support.h"
#include "trace_capture.h"

using namespace plot_test;

namespace {

QStringList methodNames(const QMetaObject* meta, QMetaMethod::MethodType type) {
    QStringList names;
    for (int i = meta->methodOffset(); i < meta->methodCount(); i++) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == type) names << QString::fromLatin1(m.methodSignature());
    }
    return names;
}

}  // namespace

TEST(PlotWindow, SignalsAndSlotsInTheirOrder) {
    const QMetaObject* meta = &Plot::staticMetaObject;
    EXPECT_STREQ(meta->className(), "Plot");
    const QStringList signalList = methodNames(meta, QMetaMethod::Signal);
    EXPECT_EQ(signalList, QStringList({"PixmapUpdated(QPixmap)", "PlotLoadingProgress(int)",
                                       "PlotTypeListUpdated(QStringList,int)",
                                       "SatelliteListUpdated(QStringList,int)",
                                       "ObservationTypeUpdated(QStringList,int)", "StatusBarUpdated(QString)",
                                       "PointInfoUpdated(QString)", "LoadingStarted()", "LoadingFinished()",
                                       "RefreshRequested()"}));
    const QStringList slotList = methodNames(meta, QMetaMethod::Slot);
    ASSERT_EQ(slotList.size(), 77);
    // Spot checks along the declared order.
    const struct {
        int index;
        const char* slot;
    } cases[] = {{0, "MenuOpenSol1Click()"},  {35, "MenuAboutClick()"},   {36, "BtnConnectClick()"},
                 {46, "BtnAnimateClick()"},   {47, "PlotTypeSChange()"}, {50, "DopTypeChange()"},
                 {54, "TimerTimer()"},        {55, "MenuFileSelClick()"}, {71, "MenuMapLayerClick()"},
                 {72, "BtnMessage2Click()"},  {74, "MenuSaveWaypointClick()"},
                 {75, "OnRinexReaderFinished(async::RinexReader::Status)"},
                 {76, "OnSolutionReaderFinished(int)"}};
    for (const auto& c : cases) EXPECT_EQ(slotList[c.index], QString::fromLatin1(c.slot)) << c.index;
}

TEST(PlotWindow, MembersAfterConstruction) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    EXPECT_EQ(PlotInstance, plot.get());
    const QFileInfo program(QCoreApplication::applicationFilePath());
    Plot fresh;
    EXPECT_EQ(fresh.IniFile, program.absolutePath() + "/" + program.baseName() + ".ini");
    EXPECT_EQ(PlotInstance, &fresh);  // the newest window takes over
    EXPECT_EQ(fresh.objectName(), "Plot");
    EXPECT_EQ(plot->SelWayPnt, -1);
    EXPECT_EQ(plot->SkyScale, 240.0);
    EXPECT_EQ(plot->MapScaleX, 0.1);
    const calendar_t start = gnsstime_to_calendar(plot->TimeStart);
    EXPECT_EQ(start.year, 2000);
    EXPECT_EQ(start.month, 1);
    EXPECT_EQ(start.day, 1);
    EXPECT_EQ(start.hour + start.minute + start.second, 0);
    EXPECT_EQ(plot->PointerPos[0], -1);
    EXPECT_EQ(plot->PointerPos[1], -1);
    EXPECT_EQ(plot->SolData[0].n, 0);
    EXPECT_EQ(plot->SolData[0].cyclic, 0);
    EXPECT_NE(plot->PlotOptDlg->refDialog, nullptr);
    EXPECT_EQ(plot->PlotOptDlg->refDialog->parent(), plot->PlotOptDlg);
    EXPECT_EQ(plot->TrackFrame->KeepSpan, 0);
    for (ChartFrame* f : {plot->StackFrames[0], plot->StackFrames[1], plot->StackFrames[2], plot->FullFrame}) {
        double xl[2], yl[2];
        f->GetLimits(xl, yl);
        EXPECT_NEAR(xl[0], -300.0, 1e-9);
        EXPECT_NEAR(xl[1], 300.0, 1e-9);
    }
    EXPECT_EQ(plot->StackFrames[0]->LabelPosX, 0);
    EXPECT_EQ(PlotTypeNames[0], "Gnd Trk");
    EXPECT_EQ(PlotTypeNames[11], "MP-Skyplot");
    EXPECT_TRUE(PlotTypeNames[12].isEmpty());
}

TEST(PlotWindowForm, WidgetsItemsAndStates) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // The tool bar holds the control strip; the range list is a hidden pop-up.
    EXPECT_EQ(plot->Panel1->parentWidget(), plot->toolBar);
    EXPECT_EQ(plot->RangeList->parentWidget(), nullptr);
    EXPECT_TRUE(plot->RangeList->isWindow());
    EXPECT_EQ(int(plot->RangeList->windowFlags()), 0x40C01);
    EXPECT_FALSE(plot->RangeList->isVisible());
    ASSERT_EQ(plot->RangeList->count(), 19);
    EXPECT_EQ(plot->RangeList->item(0)->text(), "0.05");
    EXPECT_EQ(plot->RangeList->item(18)->text(), "100000");
    EXPECT_EQ(plot->Panel21->geometry(), QRect(0, 0, 1081, 16));

    const struct {
        QComboBox* box;
        QStringList items;
        int current;
    } boxes[] = {
        {plot->FrqType, {"L1/LC", "L2", "L5"}, 0},
        {plot->QFlag, {"ALL", "Q=1", "Q=2", "Q=3", "Q=4", "Q=5", "Q=6"}, 0},
        {plot->ObsType2, {"L1", "L2"}, 0},
        {plot->DopType, {"ALL", "NSAT", "GDOP", "PDOP", "HDOP", "VDOP"}, 0},
        {plot->SatList, {"ALL"}, 0},
        {plot->PlotTypeS, {}, -1},
        {plot->ObsType, {}, -1},
    };
    for (const auto& b : boxes) {
        QStringList items;
        for (int i = 0; i < b.box->count(); i++) items << b.box->itemText(i);
        EXPECT_EQ(items, b.items) << b.box->objectName().toStdString();
        EXPECT_EQ(b.box->currentIndex(), b.current) << b.box->objectName().toStdString();
    }

    // Checked controls: exactly these; every other checkable one unchecked.
    const QStringList checked = {"MenuToolBar", "MenuStatusBar", "MenuShowSkyplot", "BtnShowSkyplot",
                                 "BtnOn1",      "BtnOn2",        "BtnOn3"};
    for (QAction* a : plot->findChildren<QAction*>()) {
        if (!a->isCheckable()) continue;
        EXPECT_EQ(a->isChecked(), checked.contains(a->objectName())) << a->objectName().toStdString();
    }
    for (QAbstractButton* b : plot->findChildren<QAbstractButton*>()) {
        if (!b->isCheckable() || b->window() != plot.get()) continue;  // the dialogs' boxes are theirs
        EXPECT_EQ(b->isChecked(), checked.contains(b->objectName())) << b->objectName().toStdString();
    }
    EXPECT_FALSE(plot->BtnGE->isEnabled());
    EXPECT_FALSE(plot->BtnGM->isEnabled());
    for (QAction* a : {plot->MenuGE, plot->MenuGM, plot->MenuPlotGE, plot->MenuPlotGM, plot->MenuPlotGEGM}) {
        EXPECT_FALSE(a->isEnabled());
    }
    // Bound buttons show their actions; the copy action keeps its spelling.
    EXPECT_EQ(plot->BtnFitHoriz->defaultAction(), plot->MenuFitHoriz);
    EXPECT_EQ(plot->BtnShowMap->toolTip(), "Show Map/Waypoint");
    EXPECT_EQ(plot->MenyCopy->text(), "&Copy To Clipboard");
    // Every key belongs to one command: of two that were given the same key,
    // one keeps it; all commands are the window's own, none is in a menu.
    const QMap<QString, QString> keys = {{"MenuConnect", "Ctrl+T"}, {"MenuReload", "Ctrl+R"},
                                         {"MenuOptions", "Ctrl+O"}, {"MenuFitHoriz", "Ctrl+H"},
                                         {"MenuFitVert", "Ctrl+V"}, {"MenuOpenSol1", "Ctrl+S"},
                                         {"MenuOpenSol2", "Ctrl+Alt+S"}, {"MenuFileSel", "Ctrl+B"},
                                         {"MenuOpenNav", "Ctrl+N"}, {"MenuQuit", "Ctrl+Q"},
                                         {"MenuTime", "Ctrl+W"}, {"MenyCopy", "Ctrl+C"}};
    const QList<QAction*> actions = plot->findChildren<QAction*>(QRegularExpression("^Men[uy]"));
    EXPECT_EQ(actions.size(), 55);
    for (QAction* a : actions) {
        EXPECT_EQ(a->shortcut(), QKeySequence(keys.value(a->objectName()))) << a->objectName().toStdString();
        EXPECT_TRUE(plot->actions().contains(a)) << a->objectName().toStdString();
    }
    EXPECT_TRUE(plot->findChildren<QMenuBar*>().isEmpty());
    EXPECT_TRUE(plot->findChildren<QMenu*>().isEmpty());
    EXPECT_TRUE(plot->Disp->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(plot->Disp->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(plot->centralwidget->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(plot->acceptDrops());

    // The status panel is placed by geometry and keeps it on resizes.
    plot->resize(1500, 900);
    QResizeEvent resize(QSize(1500, 900), QSize(1124, 662));
    QCoreApplication::sendEvent(plot.get(), &resize);
    EXPECT_EQ(plot->Panel21->geometry(), QRect(0, 0, 1081, 16));
}

// Every picture the form names loads (16 x 16, with transparent and drawn
// pixels); the tool buttons of the control strip show pictures that differ
// from each other, and the animation button another one while checked.
namespace {

// Every picture the plot window's forms and sources name, found in the
// sources themselves so that a new name cannot be left out. A name built
// with "%1" is the about box's, numbered 1 to 6.
QStringList namedPictures() {
    const QRegularExpression named(QStringLiteral(":/(?:buttons|icons)/[A-Za-z0-9_.%]+"));
    QStringList names;
    const QString root = QString::fromStdString(vexal::testing::source_dir()) + "/app/plot";
    QDirIterator files(root, {"*.ui", "*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.startsWith(root + "/tests/")) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << path.toStdString();
        for (auto match = named.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
            const QString name = match.next().captured(0);
            if (!name.contains("%1")) {
                names << name;
                continue;
            }
            for (int n = 1; n <= 6; n++) names << name.arg(n);
        }
    }
    names.removeDuplicates();
    names.sort();
    return names;
}

}  // namespace

TEST(PlotWindowForm, ToolButtonsShowDistinctPictures) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const QStringList names = namedPictures();
    ASSERT_GE(names.size(), 50);  // a scan of the wrong folder finds none
    EXPECT_TRUE(names.contains(":/buttons/toolbmp") && names.contains(":/icons/vav2.bmp"));
    QMap<QString, QImage> pictures;
    for (const QString& name : names) {
        const QImage image(name);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(16, 16)) << name.toStdString();
        int transparent = 0, drawn = 0;
        for (int y = 0; y < image.height(); y++) {
            for (int x = 0; x < image.width(); x++) (qAlpha(image.pixel(x, y)) == 0 ? transparent : drawn)++;
        }
        EXPECT_GT(transparent, 0) << name.toStdString();
        EXPECT_GT(drawn, 20) << name.toStdString();
        for (auto other = pictures.cbegin(); other != pictures.cend(); ++other) {
            EXPECT_NE(image, other.value()) << name.toStdString() << " and " << other.key().toStdString();
        }
        pictures.insert(name, image);
    }

    const auto picture = [](QAbstractButton* b, QIcon::State state) {
        return b->icon().pixmap(16, 16, QIcon::Normal, state).toImage();
    };
    QList<QToolButton*> strip = plot->Panel1->findChildren<QToolButton*>();
    ASSERT_EQ(strip.size(), 21);
    for (int i = 0; i < strip.size(); i++) {
        const QImage image = picture(strip[i], QIcon::Off);
        ASSERT_FALSE(image.isNull()) << strip[i]->objectName().toStdString();
        for (int j = 0; j < i; j++) {
            EXPECT_NE(image, picture(strip[j], QIcon::Off))
                << strip[i]->objectName().toStdString() << " and " << strip[j]->objectName().toStdString();
        }
    }
    EXPECT_NE(picture(plot->BtnAnimate, QIcon::On), picture(plot->BtnAnimate, QIcon::Off));
    EXPECT_FALSE(plot->BtnMessage2->icon().isNull());
}

TEST(PlotWindow, DestroyedDuringReadsWaitsForThem) {
    const UofcSolution& fixture = uofcStaticSolution();
    VEXAL_DATA_FILE(obs, std::string(kUofc) + "nw2_3240.07o");
    ASSERT_FALSE(fixture.solution.empty());
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->ReadObsRnx({QString::fromStdString(obs)});
    plot->ReadSol({QString::fromStdString(fixture.solution)}, 0);
    EXPECT_EQ(plot->RinexReader.status(), async::RinexReader::Running);
    plot.reset();  // the readers cancel and wait; nothing is left running (ASan watches the buffers)
    EXPECT_EQ(PlotInstance, nullptr);
}

// Each shortcut runs its command while the window is the active one: the
// command's dialog or file chooser opens (rejected here), the file browser
// shows, the window closes. Of two commands once given one key, only the
// one that kept it runs.
TEST(PlotWindow, ShortcutsRunTheirCommands) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->resize(900, 600);
    plot->show();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* slot;        // the command's trace line
        const char* dialog;      // the modal dialog it opens, or none
        const char* notRun = nullptr;  // the command that gave the key up
    } cases[] = {
        {Qt::Key_S, ctrl, "MenuOpenSol1Click", "QFileDialog"},
        {Qt::Key_S, ctrl | Qt::AltModifier, "MenuOpenSol2Click", "QFileDialog"},
        {Qt::Key_N, ctrl, "MenuOpenNavClick", "QFileDialog"},
        {Qt::Key_O, ctrl, "MenuOptionsClick", "PlotOptDialog", "MenuOpenObsClick"},
        {Qt::Key_W, ctrl, "MenuTimeClick", "SpanDialog", "MenuWaypointClick"},
        {Qt::Key_V, ctrl, "MenuFitVertClick", nullptr, "MenuFixHorizClick"},
        {Qt::Key_H, ctrl, "MenuFitHorizClick", nullptr},
        {Qt::Key_B, ctrl, "MenuFileSelClick", nullptr},
        {Qt::Key_T, ctrl, "MenuConnectClick", nullptr},
        {Qt::Key_R, ctrl, "MenuReloadClick", nullptr},
        {Qt::Key_C, ctrl, "MenuCopyClick", nullptr},
        {Qt::Key_Q, ctrl, "MenuQuitClick", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // Asked of the window itself: a dialog of the window that was just
        // hidden may still hold the focus, and the window then counts itself
        // active already.
        plot->windowHandle()->requestActivate();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == plot.get(); }));
        TraceCapture trace(3);
        QString opened;
        if (c.dialog) {
            whenModal<QDialog>([&opened](QDialog* d) {
                opened = d->metaObject()->className();
                d->reject();
            });
        }
        QTest::keyClick(plot.get(), c.key, c.modifiers);
        const std::string text = trace.text();
        EXPECT_NE(text.find(std::string(c.slot) + "\n"), std::string::npos) << text;
        if (c.notRun) {
            EXPECT_EQ(text.find(c.notRun), std::string::npos) << text;
        }
        if (c.dialog) {
            EXPECT_EQ(opened, c.dialog);
        }
        if (c.key == Qt::Key_B) {
            EXPECT_TRUE(plot->FileSelDlg->isVisible());
            plot->FileSelDlg->hide();
        }
    }
    EXPECT_FALSE(plot->isVisible());
}
