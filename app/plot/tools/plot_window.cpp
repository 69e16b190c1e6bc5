// plot-window: the plot window as a program of its own. The window reads the
// program's arguments as its command line when it is first shown
// (plot-window --help lists them).
#include <QApplication>

#include "plot/plot.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plot-window"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.7"));
    Plot plot;
    plot.show();
    return QApplication::exec();
}
