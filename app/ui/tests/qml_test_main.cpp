// vexal_qml_tests: runs QML test files (TestCase) with the program's native
// types registered and its fonts loaded exactly as the program does, so test
// files and checks from outside (-input file.qml) can import "Core", "UI" and
// the qml.Studio modules of the resources, and load "qrc:/qml/main.qml".
#include "startup/qml_registration.h"
#include "startup/startup.h"

#include <QApplication>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() {
        core::setApplicationIdentity();
        core::registerQmlTypes();
        core::registerMetaTypes();
        core::registerCreatableObjects();
        core::loadFonts(QStringLiteral(":/fonts"));
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

}  // namespace

int main(int argc, char** argv) {
    // A widgets application, as in the program; QuickTest uses it.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vexal_qml_tests", nullptr, &setup);
}

#include "qml_test_main.moc"
