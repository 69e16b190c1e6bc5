#include "dialogs/console.h"

#include "dialogs/fixed_font.h"

#include <QScrollBar>

#include <cstring>

namespace {
constexpr int kMaxEntries = 2048;   // LineBuffer reaches this, the oldest line goes
constexpr int kLineBreak = 200;     // any line is broken at this length
constexpr int kHexLine = 67;        // 32 bytes in four groups
constexpr int kWorkLen = 256;       // a line under construction needs at most 205
}  // namespace

Console::Console(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    LineBuffer.reserve(kMaxEntries);
    LineBuffer.append(QString());
    BtnHex->setChecked(true);
    BtnAsc->setChecked(false);
    // Hex columns line up only in a fixed-pitch font and unwrapped lines.
    textEdit->setFont(fixedPitchFont());
    textEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Scrolling by the user (bar, wheel, keys) decides whether the view
    // follows; the slider position is already the new one here.
    QScrollBar* bar = textEdit->verticalScrollBar();
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int) { Follow = bar->sliderPosition() >= bar->maximum(); });
    connect(BtnClose, SIGNAL(clicked(bool)), this, SLOT(BtnCloseClick()));
    connect(BtnClear, SIGNAL(clicked(bool)), this, SLOT(BtnClearClick()));
    connect(BtnAsc, SIGNAL(clicked(bool)), this, SLOT(BtnAscClick()));
    connect(BtnDown, SIGNAL(clicked(bool)), this, SLOT(BtnDownClick()));
    connect(BtnHex, SIGNAL(clicked(bool)), this, SLOT(BtnHexClick()));
}

void Console::AppendInput(const unsigned char* data, int length) {
    const bool text = BtnAsc->isChecked();
    if (length <= 0 || BtnStop->isChecked()) return;

    char line[kWorkLen];
    const QByteArray last = LineBuffer.last().toUtf8();
    int n = static_cast<int>(qMin<qsizetype>(last.size(), kLineBreak - 1));
    std::memcpy(line, last.constData(), static_cast<size_t>(n));
    line[n] = '\0';

    for (int i = 0; i < length; i++) {
        const unsigned char c = data[i];
        if (text) {
            if (c == '\r') continue;
            line[n++] = (c == '\n' || (c >= 0x20 && c <= 0x7E)) ? static_cast<char>(c) : '.';
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            if (n % 17 == 16) line[n++] = ' ';
            line[n++] = kDigits[c >> 4];
            line[n++] = kDigits[c & 15];
            if (n >= kHexLine) line[n++] = '\n';
        }
        if (n >= kLineBreak) line[n++] = '\n';
        line[n] = '\0';
        if (line[n - 1] == '\n') {
            LineBuffer.last() = QString::fromUtf8(line, n);
            LineBuffer.append(QString());
            if (LineBuffer.size() >= kMaxEntries) LineBuffer.removeFirst();
            n = 0;
            line[0] = '\0';
        }
    }
    LineBuffer.last() = QString::fromUtf8(line, n);
    // Replacing the text scrolls to the top: a following view goes to the
    // end, one scrolled back keeps its place.
    QScrollBar* bar = textEdit->verticalScrollBar();
    const int value = bar->value();
    textEdit->setPlainText(LineBuffer.join(QString()));
    bar->setValue(Follow ? bar->maximum() : value);
}

void Console::BtnCloseClick() { close(); }

void Console::BtnClearClick() {
    LineBuffer = QStringList();
    LineBuffer.reserve(kMaxEntries);
    LineBuffer.append(QString());
    textEdit->setPlainText(QString());
}

void Console::BtnAscClick() { BtnHex->setChecked(!BtnAsc->isChecked()); }

void Console::BtnHexClick() { BtnAsc->setChecked(!BtnHex->isChecked()); }

void Console::BtnDownClick() {
    Follow = true;
    QScrollBar* bar = textEdit->verticalScrollBar();
    bar->setValue(bar->maximum());
}
