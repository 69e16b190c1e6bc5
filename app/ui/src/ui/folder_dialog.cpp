#include "ui/folder_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ui {

namespace {

// The folder to show for `url`: itself, or its nearest existing parent.
QString existingFolderOf(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    QFileInfo info(url.toLocalFile());
    while (!info.isDir() && !info.isRoot() && !info.filePath().isEmpty()) info.setFile(info.absolutePath());
    return info.isDir() ? info.absoluteFilePath() : QString();
}

}  // namespace

FolderDialog::FolderDialog(QObject* parent) : QObject(parent) {}

FolderDialog::~FolderDialog() { delete m_dialog.data(); }

void FolderDialog::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    Q_EMIT titleChanged();
}

void FolderDialog::setAcceptLabel(const QString& label) {
    if (label == m_acceptLabel) return;
    m_acceptLabel = label;
    Q_EMIT acceptLabelChanged();
}

void FolderDialog::setFolder(const QUrl& folder) {
    if (folder == m_folder) return;
    m_folder = folder;
    Q_EMIT folderChanged();
}

bool FolderDialog::isVisible() const { return m_dialog && m_dialog->isVisible(); }

void FolderDialog::open() {
    if (isVisible()) return;
    // A new dialog for every opening: no selection or typed name of an
    // earlier one is carried into this choice.
    delete m_dialog.data();
    m_dialog = new QFileDialog();
    m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    m_dialog->setFileMode(QFileDialog::Directory);
    m_dialog->setOption(QFileDialog::ShowDirsOnly, true);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setWindowTitle(m_title);
    if (!m_acceptLabel.isEmpty()) m_dialog->setLabelText(QFileDialog::Accept, m_acceptLabel);
    const QString start = existingFolderOf(m_folder);
    if (!start.isEmpty()) m_dialog->setDirectory(start);
    connect(m_dialog, &QDialog::finished, this, &FolderDialog::onFinished);
    m_dialog->open();
    Q_EMIT visibleChanged();
}

void FolderDialog::close() {
    if (isVisible()) m_dialog->reject();
}

void FolderDialog::onFinished(int result) {
    if (result == QDialog::Accepted) {
        // The selected entry (or typed name) when there is one, else the
        // folder being shown: what the user pointed at, never its parent.
        const QList<QUrl> selected = m_dialog->selectedUrls();
        const QUrl chosen = selected.isEmpty() ? m_dialog->directoryUrl() : selected.first();
        setFolder(QUrl::fromLocalFile(QDir::cleanPath(chosen.toLocalFile())));
    }
    m_dialog->deleteLater();
    Q_EMIT visibleChanged();
    if (result == QDialog::Accepted)
        Q_EMIT accepted();
    else
        Q_EMIT rejected();
}

}  // namespace ui
