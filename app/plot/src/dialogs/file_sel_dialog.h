// FileSelDialog: the solution browser (modeless): a drive selector (hidden
// where the file system has one root), the current folder with a folder
// tree, and the folder's files filtered by name. A click on a file makes
// the plot window read it as its first solution. The current folder is kept
// in the plot window's options file.
#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QString>

#include "ui_file_sel_dialog.h"

class QFileSystemModel;
class QTreeView;

class FileSelDialog : public QDialog, public Ui::FileSelDialog {
    Q_OBJECT
public:
    explicit FileSelDialog(QWidget* parent);
    ~FileSelDialog() override;

    QString Directory;  // current folder, "/" separators
    QFileSystemModel* DirModel = nullptr;
    QFileSystemModel* FileModel = nullptr;
    QTreeView* DirTree = nullptr;

public slots:
    void FileListClick(const QModelIndex& index);
    void DirSelChange(const QModelIndex& index);
    void DirSelSelected(const QModelIndex& index);
    void DriveSelChanged();
    void FilterClick();
    void BtnDirSelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FilterApplied = false;
};
