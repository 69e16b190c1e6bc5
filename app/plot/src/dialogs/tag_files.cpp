/*
 * Asks before a tag file is replaced and writes the text in one go; callers ask first, because
 * opening for writing already empties the old file.
 */
#include "dialogs/tag_files.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

const char* const kTagVersion = "1.2.7";

bool ConfirmTagOverwrite(QWidget* parent, const QString& path) {
    if (!QFileInfo::exists(path)) return true;
    return QMessageBox::question(parent, path, QObject::tr("File exists. Overwrite it?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes;
}

bool WriteTagFile(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = text.toLatin1();
    // QFile buffers its output, so a full disk may show only at the flush.
    return file.write(bytes) == bytes.size() && file.flush();
}
