#include "dialogs/span_dialog.h"

SpanDialog::SpanDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Time Span/Interval"));
}
