/*
 * Browses folders and hands a clicked solution file to the plot window. Two file system models
 * feed the views, DirModel the folder tree and FileModel the file list, and Directory ties them
 * together: showEvent starts both from it, and a click in the tree changes it and moves the list
 * along. Choosing a drive only re-roots the tree and changes the label; Directory follows once a
 * folder is clicked.
 */
#include "dialogs/file_sel_dialog.h"

#include <QDir>
#include <QFileSystemModel>
#include <QShowEvent>
#include <QTreeView>

#include "dialogs/dialogs_plot.h"

FileSelDialog::FileSelDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    DirModel = new QFileSystemModel(this);
    DirModel->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    FileModel = new QFileSystemModel(this);
    FileModel->setFilter(FileModel->filter() & ~(QDir::Dirs | QDir::AllDirs));
    // Files that do not match the name filter are hidden; by default the model would only grey
    // them out.
    FileModel->setNameFilterDisables(false);
    DirTree = new QTreeView(Panel2);
    DirTree->setObjectName(QStringLiteral("DirTree"));
    DirTree->setModel(DirModel);
    for (int column = 1; column <= 3; column++) DirTree->hideColumn(column);
    verticalLayout_2->addWidget(DirTree);
    DirTree->hide();
    FileList->setModel(FileModel);

    connect(DriveSel, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FileSelDialog::DriveSelChanged);
    connect(DirTree, &QTreeView::clicked, this, &FileSelDialog::DirSelChange);
    connect(DirTree, &QTreeView::doubleClicked, this, &FileSelDialog::DirSelSelected);
    connect(BtnDirSel, &QToolButton::clicked, this, &FileSelDialog::BtnDirSelClick);
    connect(FileList, &QListView::clicked, this, &FileSelDialog::FileListClick);
    connect(Filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FileSelDialog::FilterClick);
}

// The tree goes while DirModel, a child of the dialog, still exists; deleting it also takes it out
// of Panel2's children, so it is not deleted twice.
FileSelDialog::~FileSelDialog() { delete DirTree; }

void FileSelDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // The filter entry shown applies from the first show on.
    if (!FilterApplied) {
        FilterApplied = true;
        FilterClick();
    }
    const QFileInfoList drives = QDir::drives();
    if (drives.size() >= 2 && drives.first().filePath() != QLatin1String("/")) {
        Panel1->show();
        DriveSel->clear();
        // Filling the list fires DriveSelChanged, which puts the drive into DirSelected; the label
        // gets Directory back further down.
        for (const QFileInfo& drive : drives) DriveSel->addItem(drive.filePath());
    } else {
        Panel1->hide();
    }
    if (Directory.isEmpty() && !drives.isEmpty()) Directory = drives.first().filePath();
    const int colon = Directory.indexOf(QLatin1Char(':'));
    // C:/data has its colon at index 1, so left(3) gives C:/, the form drives() lists; a path
    // without a colon gives its first character, the root /.
    const QString drive = colon >= 0 ? Directory.left(colon + 2) : Directory.left(1);
    const int entry = DriveSel->findText(drive);
    if (entry >= 0) DriveSel->setCurrentIndex(entry);

    DirModel->setRootPath(Directory);
    DirTree->hide();
    DirSelected->setText(Directory);
    FileModel->setRootPath(Directory);
    // setRootPath only makes the model load and watch the folder; the view needs the root index to
    // show that folder alone.
    FileList->setRootIndex(FileModel->index(Directory));
}

void FileSelDialog::BtnDirSelClick() { DirTree->setVisible(DirTree->isHidden()); }

void FileSelDialog::DirSelChange(const QModelIndex& index) {
    DirTree->expand(index);
    Directory = DirModel->filePath(index);
    DirSelected->setText(Directory);
    FileModel->setRootPath(Directory);
    FileList->setRootIndex(FileModel->index(Directory));
}

void FileSelDialog::DirSelSelected(const QModelIndex&) { DirTree->hide(); }

void FileSelDialog::DriveSelChanged() {
    DirTree->hide();
    DirTree->setRootIndex(DirModel->index(DriveSel->currentText()));
    DirSelected->setText(DriveSel->currentText());
}

void FileSelDialog::FileListClick(const QModelIndex& index) {
    if (Plot* plot = PlotOf(this)) plot->ReadSol({FileModel->filePath(index)}, 0);
    DirTree->hide();
}

void FileSelDialog::FilterClick() {
    QString text = Filter->currentText();
    const int open = text.indexOf(QLatin1Char('('));
    // An entry like "Solution (*.pos *.stat)" yields the patterns *.pos and *.stat; without a
    // parenthesis open is -1, and mid(0) takes the whole entry.
    text = text.mid(open + 1).remove(QLatin1Char(')'));
    FileModel->setNameFilters(text.split(QLatin1Char(' ')));
    DirTree->hide();
}
