// vexal_qml_tests: runs QML test files (TestCase) with the program's native
// types registered and its fonts loaded exactly as the program does, so test
// files and checks from outside (-input file.qml) can import "Core", "UI" and
// the qml.Studio modules of the resources, and load "qrc:/qml/main.qml".
// Test files may also import "VexalTesting" (qml_test_helpers.h).
#include "diagnostics/local_logging.h"
#include "diagnostics/message_handler.h"
#include "qml_test_helpers.h"
#include "startup/qml_registration.h"
#include "startup/startup.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() {
        // The program's message handler exists before the test log starts:
        // objects that ask for it later (the main window's message handler)
        // then leave the test log's handler, which ignoreMessage() needs,
        // in place.
        core::MessageHandler::instance();
        core::setApplicationIdentity();
        // In a private home the launch log folder exists as in the program:
        // the factory and the services the tests start log into it, not
        // beside their executables.
        if (qml_testing::privateHomeInUse()) core::LocalLogging::instance()->setUp();
        // The program's own filter; the tests' console.log() still shows.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqml.debug=true\njs.debug=true"));
        core::registerQmlTypes();
        core::registerMetaTypes();
        core::registerCreatableObjects();
        core::loadFonts(QStringLiteral(":/fonts"));
        qml_testing::registerTypes();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        core::setContextProperties(engine->rootContext());
    }
};

}  // namespace

int main(int argc, char** argv) {
    qml_testing::usePrivateHomeIfAsked();
    // A widgets application, as in the program; QuickTest uses it.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vexal_qml_tests", nullptr, &setup);
}

#include "qml_test_main.moc"
