#include "dialogs/text_viewer.h"

#include <QFile>
#include <QPalette>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/paths.h"
#include "plot/plot.h"

TextViewer::TextViewer(QWidget* parent) : QDialog(parent), Text(new QPlainTextEdit(this)) {
    Text->setObjectName(QStringLiteral("Text"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Text);
    resize(624, 415);
    setWindowTitle(QStringLiteral("TEXT VIEWER"));
}

bool TextViewer::LoadFile(const QString& path) {
    char name[MAX_PATH_LEN] = "";
    char* names[] = {name};
    const QByteArray pattern = path.toUtf8();
    if (pattern.size() >= MAX_PATH_LEN) return false;
    if (expath(pattern.constData(), names, 1) < 1) return false;
    QFile file(QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromUtf8(file.readAll());
    Text->clear();
    Text->setPlainText(text);
    CurrentFile = QString::fromUtf8(name);
    setWindowTitle(CurrentFile);
    return true;
}

void TextViewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    Text->setFont(ViewerFont);
    QPalette palette = Text->palette();
    palette.setColor(QPalette::Text, ViewerTextColor);
    palette.setColor(QPalette::Base, ViewerBackColor);
    Text->setPalette(palette);
}
