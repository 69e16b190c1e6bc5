// The plot options dialog run from the plot window's options command: what
// OK, Cancel and each widget do to the window's options file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QSettings>
#include <QShowEvent>
#include <QToolButton>
#include <QtTest/QTest>
#include <QtTest/qtestspontaneevent.h>

#include <cmath>
#include <map>

#include "dialogs/plot_opt_dialog.h"
#include "dialogs/ref_dialog.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

// Runs the options dialog through a real plot window and checks its widgets, the window's fields
// and the options file. Most tests build a window on a temporary folder, queue an action for the
// dialog, invoke the options command and compare the file with a copy taken earlier. Dialogs
// opened from inside the dialog are answered the same way, so each answer has to be queued before
// the click that needs it. Two tests instead show the dialog object directly, to look at enabling
// and at show events.
constexpr double kDegToRad = M_PI / 180.0;
// Tokyo Station: 35.681236 N, 139.767125 E, 40.1234 m.
constexpr double kOriginLat = 35.681236, kOriginLon = 139.767125, kOriginHeight = 40.1234;

// An options file with values no list of the dialog holds exactly.
void writeBaseOptions(const vexal::testing::TempDir& dir, int navsys) {
    // The "station pick" case selects this single station and expects these coordinates back, so
    // change both together.
    vexal::testing::write_file(dir.file("stations.pos"), "35.658581 139.745433 250.0 TOWR Tower\n");
    // QSettings writes pending values when it is destroyed at the end of this function, so the
    // file is complete before a window is built on it.
    QSettings ini(QString::fromStdString(dir.file("plot.ini")), QSettings::IniFormat);
    ini.setValue("plot/elmask", 12.5);
    ini.setValue("plot/marksize", 7);
    ini.setValue("plot/navsys", navsys);
    // The file holds radians while the dialog shows degrees.
    ini.setValue("plot/oopos1", kOriginLat * kDegToRad);
    ini.setValue("plot/oopos2", kOriginLon * kDegToRad);
    ini.setValue("plot/oopos3", kOriginHeight);
    ini.setValue("plot/orgin", 5);
    ini.setValue("plot/rtbuffsize", 5000);
    ini.setValue("plot/staposfile", QString::fromStdString(dir.file("stations.pos")));
}

// A window on that options file, and the file as the window saves it.
std::unique_ptr<Plot> basePlot(const vexal::testing::TempDir& dir, int navsys, std::string* saved) {
    writeBaseOptions(dir, navsys);
    auto plot = makePlot(dir);
    // Saving once before the snapshot makes the baseline the window's own output. Compared with
    // the hand-written file, other keys or formatting from a later save would count as changes.
    plot->SaveOpt();
    *saved = vexal::testing::read_file(plot->IniFile.toStdString());
    return plot;
}

// The window's default colours and font as the dialog shows them.
void expectDefaultLook(const PlotOptDialog* d) {
    EXPECT_EQ(d->FontLabel->text(), "Tahoma 12 px");
    EXPECT_EQ(d->Color1->styleSheet(), "QLabel {background-color: rgb(255,255,255);}");
    EXPECT_EQ(d->MColor1->styleSheet(), "background-color: rgb(48,167,53);");
}

using Keys = std::map<std::string, std::string>;

// Values are compared as text, so 12.5 and 12.50 would count as different.
Keys iniKeys(const QString& file) {
    QSettings ini(file, QSettings::IniFormat);
    Keys keys;
    for (const QString& key : ini.allKeys()) keys[key.toStdString()] = ini.value(key).toString().toStdString();
    return keys;
}

// The keys whose value differs between two snapshots, with the new value.
Keys changedKeys(const Keys& before, const Keys& after) {
    Keys out;
    for (const auto& [key, value] : after) {
        const auto it = before.find(key);
        if (it == before.end() || it->second != value) out[key] = value;
    }
    // The first loop walks only the new keys, so a key that vanished needs this second pass. Its
    // marker text makes an exact comparison with the expected keys fail.
    for (const auto& [key, value] : before) {
        if (!after.count(key)) out[key] = "<removed>";
    }
    return out;
}

// Opens the options dialog through the window's command and runs `action`
// on it (the action ends the dialog).
void runOptions(Plot& plot, std::function<void(PlotOptDialog*)> action) {
    // The action is queued first because the command opens the dialog and the callers' checks rely
    // on it having ended when the command returns.
    whenModal<PlotOptDialog>(std::move(action));
    plot.MenuOptionsClick();
}

// Call this before the click that opens the colour dialog. The colour is captured by value because
// the lambda runs after this function has returned.
void pickColor(const QColor& color) {
    whenModal<QColorDialog>([color](QColorDialog* d) {
        d->setCurrentColor(color);
        d->accept();
    });
}

void pickFont(const QFont& font) {
    whenModal<QFontDialog>([font](QFontDialog* d) {
        d->setCurrentFont(font);
        d->accept();
    });
}

// QColor::name() gives lower-case #rrggbb, so (10, 20, 30) becomes #0a141e, the form expected in
// the options file.
std::string colorName(int r, int g, int b) { return QColor(r, g, b).name().toStdString(); }

// A scalable family of this machine's font set (the font dialog offers only
// installed ones): DejaVu Sans where it is installed.
QString installedFamily() {
    QFontDatabase fonts;
    if (fonts.hasFamily(QStringLiteral("DejaVu Sans"))) return QStringLiteral("DejaVu Sans");
    for (const QString& family : fonts.families()) {
        // Qt puts the foundry in brackets after a family name that several foundries share; such
        // qualified names are skipped.
        if (!family.contains(QLatin1Char('[')) && fonts.isSmoothlyScalable(family)) return family;
    }
    // An empty result stops the calling test at its ASSERT_FALSE.
    return QString();
}

// The options file now is byte for byte the one saved before; else the keys
// that differ.
testing::AssertionResult sameOptionsFile(const Plot& plot, const std::string& before) {
    if (vexal::testing::read_file(plot.IniFile.toStdString()) == before) return testing::AssertionSuccess();
    // The earlier contents exist only as a string, and QSettings reads from a file, so they go to
    // a temporary one for the comparison.
    vexal::testing::TempDir dir;
    vexal::testing::write_file(dir.file("before.ini"), before);
    testing::AssertionResult failure = testing::AssertionFailure() << "changed keys:";
    // An empty list after "changed keys:" means the values match and only the bytes differ, for
    // instance in order or formatting. That still counts as a failure.
    for (const auto& [key, value] : changedKeys(iniKeys(QString::fromStdString(dir.file("before.ini"))), iniKeys(plot.IniFile))) {
        failure << " " << key << "=" << value;
    }
    return failure;
}

}  // namespace

TEST(PlotOptDialog, UntouchedOkGivesEveryFieldBackExactly) {
    vexal::testing::TempDir dir;
    std::string before;
    auto plot = basePlot(dir, 255, &before);

    runOptions(*plot, [](PlotOptDialog* d) {
        // What the show step put there: nearest entries cannot hold 12.5 or
        // 7, the position shows 9 and 4 decimals, the font its pixel size.
        EXPECT_EQ(d->ElMask->currentText(), "0");
        EXPECT_EQ(d->MarkSize->currentText(), "1");
        EXPECT_EQ(d->YRange->currentText(), "5");
        EXPECT_EQ(d->RefPos1->text(), "35.681236000");
        EXPECT_EQ(d->RefPos2->text(), "139.767125000");
        EXPECT_EQ(d->RefPos3->text(), "40.1234");
        expectDefaultLook(d);
        // 255 has eight bits set and seven boxes are checked here; the NavSys check after OK wants
        // all eight bits kept.
        for (QCheckBox* box : {d->NavSys1, d->NavSys2, d->NavSys3, d->NavSys4, d->NavSys5, d->NavSys6, d->NavSys7}) {
            EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
        }
        d->BtnOK->click();
    });
    // The boxes showed 0 and 1 for these two fields, yet 12.5 and 7 must survive. OK therefore
    // cannot simply store the displayed text of a widget nobody touched.
    EXPECT_EQ(plot->ElMask, 12.5);
    EXPECT_EQ(plot->MarkSize, 7);
    EXPECT_EQ(plot->NavSys, 255);
    EXPECT_EQ(plot->OOPos[0], kOriginLat * kDegToRad);
    EXPECT_TRUE(sameOptionsFile(*plot, before));
}

TEST(PlotOptDialog, CancelAfterEditingEverythingChangesNothing) {
    vexal::testing::TempDir dir;
    std::string before;
    auto plot = basePlot(dir, 255, &before);

    runOptions(*plot, [](PlotOptDialog* d) {
        // Moves each list to its next entry and wraps at the end, so index 2 of 3 becomes 0. A
        // list needs at least two entries to change, and an empty one would divide by zero.
        for (QComboBox* box : d->findChildren<QComboBox*>()) box->setCurrentIndex((box->currentIndex() + 1) % box->count());
        for (QLineEdit* edit : d->findChildren<QLineEdit*>()) edit->setText("123");
        for (QCheckBox* box : d->findChildren<QCheckBox*>()) box->toggle();
        pickColor(QColor(1, 2, 3));
        d->BtnColor1->click();
        pickColor(QColor(4, 5, 6));
        d->MColor1->click();
        pickFont(QFont("DejaVu Sans", 20));
        d->BtnFont->click();
        d->BtnCancel->click();
    });
    // Cancel could alter the window's fields without touching the file. Saving now would bring
    // such a change into the file, where the comparison sees it.
    plot->SaveOpt();
    EXPECT_TRUE(sameOptionsFile(*plot, before));

    // The abandoned colours and font are not shown again.
    runOptions(*plot, [](PlotOptDialog* d) {
        expectDefaultLook(d);
        d->BtnOK->click();
    });
    // Pressing OK after an abandoned session must not store the edits from that session either.
    EXPECT_TRUE(sameOptionsFile(*plot, before));
}

// Each case makes one edit, presses OK and lists the complete set of keys that may differ. An
// additional changed key fails the case just as a missing one does.
TEST(PlotOptDialog, EachWidgetChangesOnlyItsOwnKey) {
    const double towerLat = 35.658581 * kDegToRad, towerLon = 139.745433 * kDegToRad;
    const QString family = installedFamily();
    ASSERT_FALSE(family.isEmpty());
    // QFont takes 14 as points while the label and the file use pixels. The ratio depends on the
    // screen, so the expected size is computed on this machine.
    const int fontPixels = QFontInfo(QFont(family, 14)).pixelSize();
    ASSERT_GT(fontPixels, 0);
    struct Case {
        const char* name;
        std::function<void(PlotOptDialog*)> edit;
        Keys expected;
    };
    // The two number fields treat fractions differently: the buffer size cuts 10800.9 to 10800,
    // while the update cycle turns 100.5 into 0. Text that is no number gives 0 for the buffer.
    const Case cases[] = {
        {"time format", [](PlotOptDialog* d) { d->TimeLabel->setCurrentIndex(0); }, {{"plot/timelabel", "0"}}},
        {"y-range", [](PlotOptDialog* d) { d->YRange->setCurrentText("50"); }, {{"plot/yrange", "50"}}},
        {"elevation mask", [](PlotOptDialog* d) { d->ElMask->setCurrentText("15"); }, {{"plot/elmask", "15"}}},
        {"mark size", [](PlotOptDialog* d) { d->MarkSize->setCurrentText("10"); }, {{"plot/marksize", "10"}}},
        {"galileo box", [](PlotOptDialog* d) { d->NavSys3->setChecked(true); }, {{"plot/navsys", "13"}}},
        {"buffer with a fraction", [](PlotOptDialog* d) { d->BuffSize->setText("10800.9"); },
         {{"plot/rtbuffsize", "10800"}}},
        {"buffer not a number", [](PlotOptDialog* d) { d->BuffSize->setText("abc"); }, {{"plot/rtbuffsize", "0"}}},
        {"update cycle not an integer", [](PlotOptDialog* d) { d->RefCycle->setText("100.5"); },
         {{"plot/refcycle", "0"}}},
        {"height typed", [](PlotOptDialog* d) { d->RefPos3->setText("41.5"); }, {{"plot/oopos3", "41.5"}}},
        {"mark colour of set 2",
         [](PlotOptDialog* d) {
             // Widget and key numbers do not match here: MColor9 is stored as plot/mcolor11.
             pickColor(QColor(10, 20, 30));
             d->MColor9->click();
             // After a pick the style text has no closing semicolon, unlike the one
             // expectDefaultLook reads from MColor1, and the comparison is exact.
             EXPECT_EQ(d->MColor9->styleSheet(), "background-color: rgb(10,20,30)");
         },
         {{"plot/mcolor11", colorName(10, 20, 30)}}},
        {"grid colour",
         [](PlotOptDialog* d) {
             pickColor(QColor(40, 50, 60));
             d->BtnColor2->click();
             EXPECT_EQ(d->Color2->styleSheet(), "QLabel {background-color: rgb(40,50,60);}");
         },
         {{"plot/color2", colorName(40, 50, 60)}}},
        {"font",
         [family, fontPixels](PlotOptDialog* d) {
             pickFont(QFont(family, 14));
             d->BtnFont->click();
             EXPECT_EQ(d->FontLabel->text(), QStringLiteral("%1 %2 px").arg(family).arg(fontPixels));
         },
         {{"plot/fontname", family.toStdString()}, {"plot/fontsize", std::to_string(fontPixels)}}},
        {"station pick",
         [](PlotOptDialog* d) {
             // This is a dialog within a dialog: the answer is queued while the options dialog is
             // open, and the checks below need the station dialog to have closed.
             whenModal<RefDialog>([](RefDialog* r) {
                 r->StaList->setCurrentCell(0, 0);
                 r->BtnOK->click();
             });
             d->BtnRefPos->click();
             EXPECT_EQ(d->RefPos1->text(), "35.658581000");
             EXPECT_EQ(d->RefPos3->text(), "250.0000");
         },
         {{"plot/oopos1", QString::number(towerLat, 'g', 17).toStdString()},
          {"plot/oopos2", QString::number(towerLon, 'g', 17).toStdString()},
          {"plot/oopos3", "250"}}},
        {"chooser cancelled",
         [](PlotOptDialog* d) {
             // The path is typed first so that a cancelled chooser has something to overwrite. The
             // typed path must remain and be saved by OK.
             d->TLEFile->setText("/data/elements.txt");
             whenModal<QFileDialog>([](QFileDialog* f) { f->reject(); });
             d->BtnTLEFile->click();
             EXPECT_EQ(d->TLEFile->text(), "/data/elements.txt");
         },
         {{"plot/tlefile", "/data/elements.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vexal::testing::TempDir dir;
        std::string saved;
        // Mask 5 is 1 + 4, which leaves the galileo box clear; checking it adds 8 and gives the
        // expected 13. A new folder and window per case keep edits from carrying over.
        auto plot = basePlot(dir, 5, &saved);
        const Keys before = iniKeys(plot->IniFile);
        runOptions(*plot, [&c](PlotOptDialog* d) {
            c.edit(d);
            d->BtnOK->click();
        });
        Keys changed = changedKeys(before, iniKeys(plot->IniFile));
        for (auto& [key, value] : changed) {
            // Positions compare as numbers (to well below a micrometre).
            if (key.rfind("plot/oopos", 0) == 0 && c.expected.count(key) &&
                std::fabs(std::stod(value) - std::stod(c.expected.at(key))) < 1e-13) {
                // A position within the tolerance is replaced by the expected text, so the whole
                // map can be compared exactly below. One further off keeps its own text and fails.
                value = c.expected.at(key);
            }
        }
        EXPECT_EQ(changed, c.expected);
    }
}

TEST(PlotOptDialog, ReferencePositionWidgetsFollowOriginAndReceiverPosition) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    PlotOptDialog& d = *plot->PlotOptDlg;
    // The options command is not used here, so the window is attached by hand, before show() fills
    // the widgets from it.
    d.plot = plot.get();
    d.show();
    struct Case {
        int origin, rcvPos;
        bool fields, button;  // RefPos1-3; LabelRefPos and BtnRefPos
    };
    // In these rows the fields are enabled when the origin is 5 or the receiver position is 1. The
    // button and label are also enabled at origin 6. One dialog serves all rows, so widgets have
    // to switch off again as well as on.
    const Case cases[] = {
        {2, 0, false, false}, {5, 0, true, true},  {6, 0, false, true}, {6, 1, true, true},
        {0, 1, true, true},   {8, 2, false, false}, {5, 2, true, true},  {6, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin << " receiver " << c.rcvPos);
        d.Origin->setCurrentIndex(c.origin);
        d.RcvPos->setCurrentIndex(c.rcvPos);
        for (QWidget* w : {static_cast<QWidget*>(d.RefPos1), static_cast<QWidget*>(d.RefPos2),
                           static_cast<QWidget*>(d.RefPos3)}) {
            EXPECT_EQ(w->isEnabled(), c.fields);
        }
        EXPECT_EQ(d.LabelRefPos->isEnabled(), c.button);
        EXPECT_EQ(d.BtnRefPos->isEnabled(), c.button);
        // A control outside the group, which must stay enabled whatever the two lists say.
        EXPECT_TRUE(d.ElMask->isEnabled());
    }
    d.hide();
}

TEST(PlotOptDialog, EnterPressesOk) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // Focus is tried in a line edit and in a combo box, since each handles keys in its own way.
    for (const char* name : {"RefCycle", "ElMask"}) {
        SCOPED_TRACE(name);
        // The first pass leaves 250 behind; without this reset the second would pass even if Enter
        // applied nothing.
        plot->RefCycle = 100;
        runOptions(*plot, [name](PlotOptDialog* d) {
            d->RefCycle->setText("250");
            QWidget* w = d->findChild<QWidget*>(name);
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
            // If Enter were ignored the dialog would stay open and the command would not return,
            // so the failure is recorded and the dialog closed here.
            if (d->isVisible()) {
                ADD_FAILURE() << "Enter did not end the dialog";
                d->reject();
            }
        });
        EXPECT_EQ(plot->RefCycle, 250);
    }
}

TEST(PlotOptDialog, SpontaneousShowKeepsEdits) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    PlotOptDialog& d = *plot->PlotOptDlg;
    d.plot = plot.get();
    d.show();
    d.RefCycle->setText("777");
    d.TimeLabel->setCurrentIndex(3);
    // Qt marks show events from the window system, such as restoring a minimised window, as
    // spontaneous. A newly built event is not, so the flag is set through the QtTest helper.
    QShowEvent restored;
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // QWidget declares event() protected but QObject has it public; the call through the base
    // still reaches the dialog's override.
    static_cast<QObject&>(d).event(&restored);
    EXPECT_EQ(d.RefCycle->text(), "777");
    EXPECT_EQ(d.TimeLabel->currentIndex(), 3);
    // Hiding and showing from code sends an ordinary show event, which reloads the window's
    // values: 777 goes back to 100 and index 3 to 1.
    d.hide();
    d.show();
    EXPECT_EQ(d.RefCycle->text(), "100");
    EXPECT_EQ(d.TimeLabel->currentIndex(), 1);
    d.hide();
}
