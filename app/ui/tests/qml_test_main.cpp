// vexal_qml_tests: runs QML test files (TestCase) with the program's native
// types registered and its fonts loaded exactly as the program does, so test
// files and checks from outside (-input file.qml) can import "Core", "UI" and
// the qml.Studio modules of the resources, and load "qrc:/qml/main.qml".
// Test files may also import "VexalTesting" for files of their own.
#include "core/message_handler.h"
#include "startup/qml_registration.h"
#include "startup/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

// Files of a QML test: a private folder (removed with the object) and the
// real data folder ($VEXAL_TEST_DATA, else shared/data beside the sources).
class TestFiles : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)
public:
    explicit TestFiles(QObject* parent = nullptr) : QObject(parent) {}

    QString folder() const { return m_dir.path(); }

    // The path of a data file; empty when it is not there.
    Q_INVOKABLE QString dataPath(const QString& relative) const {
        QString root = qEnvironmentVariable("VEXAL_TEST_DATA");
        if (root.isEmpty()) root = QStringLiteral(VEXAL_SOURCE_DIR "/../shared/data");
        const QString path = QDir(root).filePath(relative);
        return QFile::exists(path) ? path : QString();
    }

    Q_INVOKABLE QString readText(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Writes `text` as `name` in the private folder; its path, empty on failure.
    Q_INVOKABLE QString writeText(const QString& name, const QString& text) {
        const QString path = QDir(m_dir.path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        const QByteArray bytes = text.toUtf8();
        return file.write(bytes) == bytes.size() ? path : QString();
    }

private:
    QTemporaryDir m_dir;
};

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
        core::registerQmlTypes();
        core::registerMetaTypes();
        core::registerCreatableObjects();
        core::loadFonts(QStringLiteral(":/fonts"));
        qmlRegisterType<TestFiles>("VexalTesting", 1, 0, "TestFiles");
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        core::setContextProperties(engine->rootContext());
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A widgets application, as in the program; QuickTest uses it.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vexal_qml_tests", nullptr, &setup);
}

#include "qml_test_main.moc"
