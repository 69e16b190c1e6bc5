// The text viewer with its options, the time span dialog, the about box and
// the satellite selection dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest/QTest>

#include "dialogs/about_dialog.h"
#include "dialogs/sat_dialog.h"
#include "dialogs/span_dialog.h"
#include "dialogs/text_viewer.h"
#include "dialogs/viewer_opt_dialog.h"
#include "plot_test_support.h"
#include "plot_window_support.h"

using namespace plot_test;

// Writing b.txt before a.txt shows that the pattern is resolved by file name and not by creation
// order: the title must end up as a.txt.
TEST(PlotTextViewer, LoadsTheFirstMatchingFile) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    vexal::testing::write_file(dir.file("b.txt"), "second\n");
    // The bytes C3 A9 are one accented letter in UTF-8, so the text comparison below fails if the
    // viewer decodes the file as Latin-1.
    vexal::testing::write_file(dir.file("a.txt"), "first \xc3\xa9\n");
    TextViewer viewer(plot.get());
    EXPECT_EQ(viewer.ViewMode, 1);
    ASSERT_TRUE(viewer.LoadFile(QString::fromStdString(dir.file("*.txt"))));
    EXPECT_EQ(viewer.Text->toPlainText(), QString::fromUtf8("first \xc3\xa9\n"));
    EXPECT_EQ(viewer.windowTitle(), QString::fromStdString(dir.file("a.txt")));
    EXPECT_EQ(viewer.CurrentFile, viewer.windowTitle());
    // A pattern without a match returns false and must leave name and text of the earlier load in
    // place, which is why both are compared again.
    EXPECT_FALSE(viewer.LoadFile(QString::fromStdString(dir.file("none.txt"))));
    EXPECT_EQ(viewer.CurrentFile, QString::fromStdString(dir.file("a.txt")));
    EXPECT_EQ(viewer.Text->toPlainText(), QString::fromUtf8("first \xc3\xa9\n"));
}

namespace {

// Looks through all levels below the parent for an object of this name and of type T, so a widget
// of another type under the same name counts as missing. Callers use the result at once; the names
// must match the object names set in the dialogs.
template <class T>
T* child(QWidget* parent, const char* name) {
    T* widget = parent->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Collects names from below each direct child; the direct children themselves are not listed.
// isVisibleTo(parent) also rejects a widget whose container is hidden, and works while the parent
// itself is not shown. The "qt_" prefix marks helper widgets that Qt creates inside its own
// controls.
QStringList visibleChildren(QWidget* parent) {
    QStringList out;
    for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->objectName().isEmpty() && !c->objectName().startsWith("qt_") && c->isVisibleTo(parent)) {
                out << c->objectName();
            }
        }
    }
    return out;
}

// Restores the process-wide viewer settings at the end of a test.
struct ViewerSettingsGuard {
    // The members copy the globals when the guard is constructed, so it has to be declared before
    // a test assigns them. Its destructor also runs when an ASSERT leaves the test early.
    QColor text = ViewerTextColor, back = ViewerBackColor;
    QFont font = ViewerFont;
    ~ViewerSettingsGuard() {
        ViewerTextColor = text;
        ViewerBackColor = back;
        ViewerFont = font;
    }
};

}  // namespace

TEST(PlotTextViewer, FindReloadAndRefusedNames) {
    vexal::testing::TempDir dir;
    const std::string file = dir.file("log.txt");
    vexal::testing::write_file(file, "one Fix two\nthree fix\n");
    TextViewer viewer(nullptr);
    ASSERT_TRUE(viewer.LoadFile(QString::fromStdString(file)));

    // The text twice: first, second, then the second stays selected.
    child<QLineEdit>(&viewer, "FindStr")->setText("FIX");
    auto* find = child<QPushButton>(&viewer, "BtnFind");
    // Offsets in "one Fix two\nthree fix\n": "Fix" starts at 4, the line break is character 11,
    // and "fix" starts at 18. The third click finds nothing further, does not wrap round to 4 and
    // keeps the selection at 18.
    const int expected[] = {4, 18, 18};
    for (int start : expected) {
        find->click();
        EXPECT_EQ(viewer.Text->textCursor().selectionStart(), start);
        // Searching for "FIX" has to hit both spellings, so the search ignores case; the selected
        // text keeps the case of the file.
        EXPECT_EQ(viewer.Text->textCursor().selectedText(), start == 4 ? "Fix" : "fix");
    }
    // Enter in the find field searches and leaves the viewer open.
    viewer.show();
    // The clicks above left the cursor at the last match. Without the move to the start, Return
    // would find nothing more and the selection would stay at 18 instead of 4.
    viewer.Text->moveCursor(QTextCursor::Start);
    QTest::keyClick(child<QLineEdit>(&viewer, "FindStr"), Qt::Key_Return);
    EXPECT_EQ(viewer.Text->textCursor().selectionStart(), 4);
    EXPECT_TRUE(viewer.isVisible());

    // The file is rewritten under the same name, so Reload must read the disk again rather than
    // show what it already holds.
    vexal::testing::write_file(file, "changed\n");
    child<QPushButton>(&viewer, "BtnReload")->click();
    EXPECT_EQ(viewer.Text->toPlainText(), "changed\n");

    // Names the viewer refuses change nothing.
    const std::string longName = dir.path() + "/" + std::string(300 - dir.path().size() - 1, 'n');
    vexal::testing::write_file(dir.file("short"), "x\n");
    // The long name has exactly 300 characters whatever the folder is called: with a folder path
    // of 20 characters, one slash and 279 letters follow. The empty string checks that no name at
    // all is refused like a missing file.
    for (const std::string& name : {longName, dir.file("missing.txt"), std::string()}) {
        SCOPED_TRACE(name.size());
        EXPECT_FALSE(viewer.LoadFile(QString::fromStdString(name)));
        EXPECT_EQ(viewer.Text->toPlainText(), "changed\n");
        EXPECT_EQ(viewer.CurrentFile, QString::fromStdString(file));
        EXPECT_EQ(viewer.windowTitle(), QString::fromStdString(file));
    }
    viewer.hide();
}

// The viewer shows the chosen face, a proportional one too; a family this
// machine lacks gives way to a fixed-pitch face of the chosen size, never to
// a proportional one.
TEST(PlotTextViewer, ColumnsLineUpWhateverTheFontSet) {
    ViewerSettingsGuard guard;
    QString proportional;  // an installed family whose letters differ in width
    for (const QString& family : QFontDatabase().families()) {
        // Qt writes a family as "Name [Foundry]" when several foundries supply it. Those entries
        // are skipped, so that the plain family name can be compared with the one shown.
        if (!family.contains('[') && !equalAdvances(QFont(family, 10)) && QFontDatabase().hasFamily(family)) {
            proportional = family;
            break;
        }
    }
    // For the two fixed-pitch cases only equal advances and the point size are checked, because
    // the face that stands in for an absent family depends on the machine. The family name is
    // compared just for the proportional face, which was picked from the installed ones.
    const struct {
        QFont font;
        bool fixed;          // equal advances expected
        bool chosenFamily;   // the chosen family shown
    } cases[] = {{QFont("Courier New", 9), true, false},
                 {QFont("Vexal No Such Face", 11), true, false},
                 {QFont(proportional, 10), false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font.family().toStdString());
        if (c.font.family().isEmpty()) continue;  // no proportional face here
        // The global font is set before the viewer is built and shown, so the viewer starts out
        // with this case's font.
        ViewerFont = c.font;
        TextViewer viewer(nullptr);
        viewer.show();
        const QFont shown = viewer.Text->font();
        EXPECT_EQ(equalAdvances(shown), c.fixed);
        EXPECT_EQ(shown.pointSize(), c.font.pointSize());
        if (c.chosenFamily) {
            EXPECT_EQ(shown.family(), c.font.family());
        }
        viewer.hide();
    }
}

// The mode is set while the viewer is hidden, and the set of buttons is read after each show().
// Mode 0 lacks BtnReload and BtnRead. Closing only hides the viewer, so the same object can be
// shown again in mode 1.
TEST(PlotTextViewer, ReadOnlyModeShowsOnlyFindOptionAndClose) {
    TextViewer viewer(nullptr);
    viewer.ViewMode = 0;
    viewer.show();
    // The comparison includes the order, which is the order in which findChildren walks the widget
    // tree.
    EXPECT_EQ(visibleChildren(&viewer), QStringList({"FindStr", "BtnFind", "BtnOpt", "BtnClose"}));
    child<QPushButton>(&viewer, "BtnClose")->click();
    EXPECT_FALSE(viewer.isVisible());
    viewer.ViewMode = 1;
    viewer.show();
    EXPECT_EQ(visibleChildren(&viewer),
              QStringList({"FindStr", "BtnFind", "BtnReload", "BtnRead", "BtnOpt", "BtnClose"}));
    viewer.hide();
}

TEST(PlotTextViewer, OptionsChangeThisViewerOnly) {
    ViewerSettingsGuard guard;
    ViewerTextColor = Qt::black;
    ViewerBackColor = Qt::white;
    ViewerFont = QFont("Courier New", 9);
    // Both viewers are built after the globals are set, so both start black on white and a later
    // difference comes from the options dialog alone.
    TextViewer first(nullptr), second(nullptr);
    first.show();
    second.show();

    // Each handler is registered before the click that opens its dialog, since that click returns
    // only after the modal dialog has closed. The colour choosers are nested the same way inside
    // the options handler.
    whenModal<ViewerOptDialog>([](ViewerOptDialog* d) {
        // The label joins family and size without a space: "Courier New" and "9pt".
        EXPECT_EQ(d->FontLabel->text(), "Courier New9pt");
        EXPECT_EQ(d->lbColor1->styleSheet(), "background-color: rgb(0,0,0)");
        EXPECT_EQ(d->lbColor2->styleSheet(), "background-color: rgb(255,255,255)");
        whenModal<QColorDialog>([](QColorDialog* c) {
            c->setCurrentColor(QColor(0, 0, 128));
            c->accept();
        });
        d->BtnColor1->click();
        whenModal<QColorDialog>([](QColorDialog* c) {
            c->setCurrentColor(QColor(255, 255, 224));
            c->accept();
        });
        d->BtnColor2->click();
        // A cancelled chooser keeps the colour.
        whenModal<QColorDialog>([](QColorDialog* c) {
            c->setCurrentColor(QColor(1, 2, 3));
            c->reject();
        });
        d->BtnColor2->click();
        EXPECT_EQ(d->lbColor1->styleSheet(), "background-color: rgb(0,0,128)");
        EXPECT_EQ(d->lbColor2->styleSheet(), "background-color: rgb(255,255,224)");
        d->BtnOk->click();
    });
    child<QPushButton>(&first, "BtnOpt")->click();
    EXPECT_EQ(ViewerTextColor, QColor(0, 0, 128));
    EXPECT_EQ(ViewerBackColor, QColor(255, 255, 224));
    // A palette holds separate colours for active and inactive windows. Reading the text colour
    // from one group and the background from the other fails if the options reach only the focused
    // state.
    EXPECT_EQ(first.Text->palette().color(QPalette::Active, QPalette::Text), QColor(0, 0, 128));
    EXPECT_EQ(first.Text->palette().color(QPalette::Inactive, QPalette::Base), QColor(255, 255, 224));
    // The globals have already changed here, yet the second viewer, still on screen, must keep its
    // old colours.
    EXPECT_EQ(second.Text->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(second.Text->palette().color(QPalette::Base), QColor(Qt::white));
    // The other viewer takes the settings when it is shown again.
    second.hide();
    second.show();
    EXPECT_EQ(second.Text->palette().color(QPalette::Base), QColor(255, 255, 224));

    // Cancel of the options keeps the settings even after a colour was picked.
    whenModal<ViewerOptDialog>([](ViewerOptDialog* d) {
        whenModal<QColorDialog>([](QColorDialog* c) {
            c->setCurrentColor(QColor(200, 0, 0));
            c->accept();
        });
        d->BtnColor1->click();
        d->BtnCancel->click();
    });
    child<QPushButton>(&first, "BtnOpt")->click();
    // The picked red stays inside the options dialog: neither the global nor the palette of the
    // open viewer may take it before OK.
    EXPECT_EQ(ViewerTextColor, QColor(0, 0, 128));
    EXPECT_EQ(first.Text->palette().color(QPalette::Text), QColor(0, 0, 128));
    first.hide();
    second.hide();
}

// The editors hold whole seconds, so 18:40:00.9 appears as 18:40:00. An OK without an edit must
// still hand back the fraction 0.9, which means that the values are not simply rebuilt from the
// editors.
TEST(PlotSpanDialog, UntouchedValuesComeBackExactly) {
    SpanDialog d(nullptr);
    const gnsstime_t start{1194547200, 0.9};  // 2007-11-08 18:40:00.9
    const gnsstime_t end{1194550800, 0.25};
    struct Case {
        double interval;
        const char* shown;  // entry shown for it
    };
    // 0 and 7 are no entries: the list keeps its entry, OK keeps the value.
    for (const Case& c : {Case{30.0, "30"}, Case{0.0, "30"}, Case{7.0, "30"}, Case{0.25, "0.25"}}) {
        SCOPED_TRACE(c.interval);
        d.UseStart = 1;
        d.UseEnd = 0;
        d.UseInterval = 1;
        d.StartTime = start;
        d.EndTime = end;
        d.Interval = c.interval;
        // Capturing c by reference is fine because exec() below runs the handler within the same
        // pass of the loop.
        whenModal<SpanDialog>([&c](SpanDialog* s) {
            EXPECT_EQ(child<QDateEdit>(s, "TimeY1")->date(), QDate(2007, 11, 8));
            EXPECT_EQ(child<QTimeEdit>(s, "TimeH1")->time(), QTime(18, 40, 0));
            EXPECT_EQ(child<QComboBox>(s, "EditTimeInt")->currentText(), c.shown);
            // The end editors are disabled because UseEnd is 0; the end time has to survive OK all
            // the same.
            EXPECT_FALSE(child<QDateEdit>(s, "TimeY2")->isEnabled());
            child<QPushButton>(s, "BtnOk")->click();
        });
        ASSERT_EQ(d.exec(), QDialog::Accepted);
        EXPECT_EQ(d.StartTime.time, start.time);
        EXPECT_EQ(d.StartTime.fraction, 0.9);
        EXPECT_EQ(d.EndTime.fraction, 0.25);
        EXPECT_EQ(d.Interval, c.interval);
        EXPECT_EQ(d.UseStart, 1);
        EXPECT_EQ(d.UseEnd, 0);
    }
}

TEST(PlotSpanDialog, EditedValuesAndTheRangeOfTheEditors) {
    SpanDialog d(nullptr);
    struct Case {
        const char* name;
        QDate date;
        QTime time;
        int64_t seconds;
    };
    // The editors cover 0 to 4294967295 seconds, which is 2106-02-07 06:28:15. On that last day
    // 23:00:00 is cut to 06:28:15. The year 2200 has only its date moved to 2106-02-07 and keeps
    // 06:00:00, which is 1695 s before the end: 4294965600.
    const Case cases[] = {
        {"a day in 2024", QDate(2024, 7, 3), QTime(12, 0, 30), 1720008030},
        {"before 1970", QDate(1969, 12, 31), QTime(23, 59, 59), 86399},  // date held at 1970-01-01
        {"last second", QDate(2106, 2, 7), QTime(23, 0, 0), 4294967295LL},
        {"after the range", QDate(2200, 1, 1), QTime(6, 0, 0), 4294965600LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start is reset with a fraction of 0.9 in each pass, so the 0.0 expected below shows
        // that an edited time drops the old fraction.
        d.StartTime = {1194547200, 0.9};
        d.Interval = 1.0;
        whenModal<SpanDialog>([&c](SpanDialog* s) {
            child<QDateEdit>(s, "TimeY1")->setDate(c.date);
            child<QTimeEdit>(s, "TimeH1")->setTime(c.time);
            child<QComboBox>(s, "EditTimeInt")->setCurrentText("15");
            child<QPushButton>(s, "BtnOk")->click();
        });
        ASSERT_EQ(d.exec(), QDialog::Accepted);
        EXPECT_EQ(d.StartTime.time, c.seconds);
        EXPECT_EQ(d.StartTime.fraction, 0.0);
        EXPECT_EQ(d.Interval, 15.0);
    }
}

TEST(PlotSpanDialog, EditabilityAndCancel) {
    SpanDialog d(nullptr);
    struct Case {
        int editable;
        bool box, editors;
    };
    // Mode 0 locks check boxes and editors, 1 frees both, and 2 locks the check box while the
    // editors stay usable.
    for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{2, false, true}}) {
        SCOPED_TRACE(c.editable);
        d.StartEditable = d.EndEditable = d.IntervalEditable = c.editable;
        // The use flags must be 1 here, because an editor whose flag is 0 is disabled and would
        // hide the effect of the mode.
        d.UseStart = d.UseEnd = d.UseInterval = 1;
        d.StartTime = {1194547200, 0.5};
        d.EndTime = {1194550800, 0.0};
        d.Interval = 1.0;
        whenModal<SpanDialog>([&c](SpanDialog* s) {
            for (const char* box : {"TimeStartF", "TimeEndF", "TimeIntF"}) {
                EXPECT_EQ(child<QCheckBox>(s, box)->isEnabled(), c.box) << box;
            }
            for (const char* editor : {"TimeY1", "TimeH1", "TimeY2", "TimeH2", "EditTimeInt"}) {
                // Asking for a plain QWidget lets one loop cover the date, time and combo box
                // editors.
                EXPECT_EQ(child<QWidget>(s, editor)->isEnabled(), c.editors) << editor;
            }
            // Everything changed, then Cancel.
            for (const char* box : {"TimeStartF", "TimeEndF", "TimeIntF"}) child<QCheckBox>(s, box)->setChecked(false);
            // Qt setters also work on disabled widgets, so these changes take effect in all three
            // modes and Cancel has something to discard each time.
            child<QDateEdit>(s, "TimeY1")->setDate(QDate(2020, 1, 1));
            child<QTimeEdit>(s, "TimeH2")->setTime(QTime(1, 2, 3));
            child<QComboBox>(s, "EditTimeInt")->setCurrentText("60");
            child<QPushButton>(s, "BtnCancel")->click();
        });
        ASSERT_EQ(d.exec(), QDialog::Rejected);
        // The flags are 0 or 1, so a sum of 3 means that none of them was cleared.
        EXPECT_EQ(d.UseStart + d.UseEnd + d.UseInterval, 3);
        EXPECT_EQ(d.StartEditable + d.EndEditable + d.IntervalEditable, 3 * c.editable);
        EXPECT_EQ(d.StartTime.time, 1194547200);
        EXPECT_EQ(d.StartTime.fraction, 0.5);
        EXPECT_EQ(d.EndTime.time, 1194550800);
        EXPECT_EQ(d.Interval, 1.0);
    }
}

TEST(PlotSpanDialog, UntouchedOkDoesNotReload) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    // The file need not exist: the test counts the signal that a load has begun, not its result.
    plot->SolFiles[0] = QStringList{QString::fromStdString(dir.file("missing.pos"))};
    plot->TimeEna[0] = plot->TimeEna[2] = 1;
    plot->TimeStart = {1194547200, 0.9};
    // Neither 7 nor the 0.9 s above can be shown by the dialog, so comparing the editors with the
    // window's values would report a change where the user made none.
    plot->TimeInt = 7.0;
    SignalLog log(plot.get());
    // The edit is taken and captured by value because the handler runs later, in the menu call,
    // when okAfter has already returned.
    auto okAfter = [](std::function<void(SpanDialog*)> edit) {
        whenModal<SpanDialog>([edit](SpanDialog* s) {
            edit(s);
            child<QPushButton>(s, "BtnOk")->click();
        });
    };
    okAfter([](SpanDialog*) {});
    plot->MenuTimeClick();
    EXPECT_EQ(log.count("LoadingStarted"), 0);
    EXPECT_EQ(plot->TimeInt, 7.0);
    EXPECT_EQ(plot->TimeStart.fraction, 0.9);

    okAfter([](SpanDialog* s) { child<QComboBox>(s, "EditTimeInt")->setCurrentText("30"); });
    plot->MenuTimeClick();
    // The count is cumulative: it was 0 after the untouched OK, so this 1 belongs to the interval
    // edit alone.
    EXPECT_EQ(log.count("LoadingStarted"), 1);
    EXPECT_EQ(plot->TimeInt, 30.0);
    // The load has to finish before the window and the temporary folder are destroyed at the end
    // of the test.
    EXPECT_TRUE(waitIdle(*plot));
}

TEST(PlotAboutDialog, VersionLineAndIcons) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    whenModal<AboutDialog>([](AboutDialog* d) {
        EXPECT_EQ(child<QLabel>(d, "lbAbout")->text(), "DAVOROZ-UV");
        EXPECT_EQ(child<QLabel>(d, "lbVersion")->text(), "with DARAVO ver.1.2.7 ");
        EXPECT_FALSE(child<QLabel>(d, "lbRights")->text().isEmpty());
        child<QPushButton>(d, "pbOkay")->click();
    });
    plot->MenuAboutClick();

    AboutDialog about(nullptr);
    // With each of these indices the icon label must stay without a picture. The same dialog is
    // reused, so show() has to fill the labels anew from the fields.
    for (int index : {0, 7, -1}) {
        SCOPED_TRACE(index);
        about.IconIndex = index;
        about.AboutText.clear();
        about.show();
        EXPECT_TRUE(child<QLabel>(&about, "wgIcon")->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(child<QLabel>(&about, "lbAbout")->text(), "");
        // The version line does not depend on AboutText, which is empty here; the trailing blank
        // is part of the expected text.
        EXPECT_EQ(child<QLabel>(&about, "lbVersion")->text(), "with DARAVO ver.1.2.7 ");
        about.hide();
    }
}

TEST(PlotSatDialog, OkStoresTheBoxesCancelKeepsTheSelection) {
    SatDialog d(nullptr);
    whenModal<SatDialog>([](SatDialog* s) {
        for (QCheckBox* box : s->findChildren<QCheckBox*>()) EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
        EXPECT_EQ(s->findChildren<QCheckBox*>().size(), 36);
        s->BtnUnchkAll->click();
        // The boxes are stored from index 0, so PRN05 lands in element 4, the one element expected
        // to be 1 after OK.
        s->PRN05->setChecked(true);
        s->BtnOk->click();
    });
    ASSERT_EQ(d.exec(), QDialog::Accepted);
    for (int i = 0; i < SatDialog::kBoxes; i++) EXPECT_EQ(d.SatSelected[i], i == 4 ? 1 : 0) << i;

    // The OK above left only element 4 set. Selecting everything again makes any box taken over by
    // Cancel show up as a 0.
    for (int& selected : d.SatSelected) selected = 1;
    whenModal<SatDialog>([](SatDialog* s) {
        s->BtnUnchkAll->click();
        s->BtnCancel->click();
    });
    ASSERT_EQ(d.exec(), QDialog::Rejected);
    whenModal<SatDialog>([](SatDialog* s) {
        // The boxes were all cleared before Cancel, so finding them checked shows that reopening
        // fills them from SatSelected and not from their last state.
        EXPECT_TRUE(s->GAL->isChecked());
        EXPECT_TRUE(s->PRN33->isChecked());
        EXPECT_EQ(s->PRN33->text(), "PRN33-");
        s->BtnCancel->click();
    });
    d.exec();
    for (int i = 0; i < SatDialog::kBoxes; i++) EXPECT_EQ(d.SatSelected[i], 1) << i;
}
