// The object creator: objects by registered name through the first
// invokable constructor, and every refusal with its warning.

#include "desktop_test_support.h"
#include "diagnostics/impl/logs_exporter_impl.h"
#include "diagnostics/logs_exporter.h"
#include "qml_bridge/object_creator.h"
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <memory>

using desktop_testing::LogRecorder;

namespace object_creator_test {

// Built like the file-name filter: one list of filters.
class FilterLike : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object, where creation by name finds it. In
    // the initializer the outer `filters` is the member and the inner one the parameter.
    Q_INVOKABLE explicit FilterLike(const QVariantList& filters) : filters(filters) {}
    QVariantList filters;
};

// It can be built in plain C++, but its constructor is not marked Q_INVOKABLE, so the meta-object
// lists none and creation by name has to refuse it.
class NoInvokableConstructor : public QObject {
    Q_OBJECT
public:
    NoInvokableConstructor() = default;
};

// One parameter more than the ten that the refusal's text names as the limit.
class ElevenParameters : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE ElevenParameters(int, int, int, int, int, int, int, int, int, int, int) {}
};

// The declaration order matters here: the constructor with one string comes first in the
// meta-object, so the argument count is checked against 1 and the one with two integers is not
// considered.
class TwoConstructors : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TwoConstructors(const QString& name) : name(name) {}
    Q_INVOKABLE TwoConstructors(int, int) {}
    QString name;
};

// The creator is one shared object, so the names outlive a test. Each test that needs them calls
// this itself and does not depend on the order of the tests; a repeated registration is refused
// and the first class stays, which is why the results are ignored.
void registerTestTypes() {
    core::ObjectCreator* creator = core::ObjectCreator::instance();
    creator->registerType<FilterLike>("FilterLike");
    creator->registerType<NoInvokableConstructor>("NoInvokableConstructor");
    creator->registerType<ElevenParameters>("ElevenParameters");
    creator->registerType<TwoConstructors>("TwoConstructors");
}

}  // namespace object_creator_test

using namespace object_creator_test;

TEST(ObjectCreator, RefusalsAnswerNullWithTheirWarning) {
    registerTestTypes();
    QVariantList eleven;
    for (int i = 0; i < 11; ++i) eleven << i;
    struct Row {
        QString name;
        QVariantList arguments;
        // Compared in full, including the inner quotation marks, which are part of the logged
        // text. An empty string here means that no warning at all is expected.
        QString warning;
    } rows[] = {
        {"NeverRegistered", {}, "The type \"NeverRegistered\" is not registered. Use ObjectCreator::registerType() to register"},
        {"FilterLike", {}, "\"Number of arguments of constructor 1 must be equal to the given number of arguments 0\""},
        {"NoInvokableConstructor", {}, "\"No constructors available for NoInvokableConstructor.\" Have you made any of them Q_INVOKABLE?"},
        {"ElevenParameters", eleven, "\"Too many arguments (11/10) to create an object of type ElevenParameters\""},
        // Only the first constructor counts.
        {"TwoConstructors", {1, 2}, "\"Number of arguments of constructor 1 must be equal to the given number of arguments 2\""},
        // The argument's type matches no constructor: null without a message of its own.
        {"TwoConstructors", {42}, ""},
    };
    for (const Row& row : rows) {
        // A new recorder for each row, made before the call, keeps the warnings of one row out of
        // the next row's comparison.
        LogRecorder recorder;
        std::unique_ptr<QObject> object(core::ObjectCreator::instance()->createObject(row.name, row.arguments));
        EXPECT_EQ(object, nullptr) << row.name.toStdString();
        const QStringList warnings = recorder.texts(QtWarningMsg, "ObjectCreator");
        EXPECT_EQ(warnings, row.warning.isEmpty() ? QStringList() : QStringList{row.warning})
            << row.name.toStdString();
    }
}

TEST(ObjectCreator, CreatesWithArgumentsThroughTheFirstConstructor) {
    registerTestTypes();
    const QVariantList filters{"RINEX (*.rnx *.obs)", "All files (*)"};
    // The list is wrapped in a QVariant so that it arrives as one argument. Passed directly, its
    // two filters would count as two arguments and the constructor with one parameter would be
    // refused.
    std::unique_ptr<QObject> filter(core::ObjectCreator::instance()->createObject("FilterLike", {QVariant(filters)}));
    ASSERT_NE(filter, nullptr);
    // Without a parent nothing else deletes the object, so the caller owns it and may hold it in a
    // unique_ptr.
    EXPECT_EQ(filter->parent(), nullptr);
    EXPECT_EQ(static_cast<FilterLike*>(filter.get())->filters, filters);

    std::unique_ptr<QObject> named(core::ObjectCreator::instance()->createObject("TwoConstructors", {QString("base")}));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(static_cast<TwoConstructors*>(named.get())->name, "base");
}

TEST(ObjectCreator, LogsExporterIsANewObjectEachTime) {
    core::registerCreatableObjects();
    core::ObjectCreator* creator = core::ObjectCreator::instance();
    std::unique_ptr<QObject> first(creator->createObject("LogsExporter"));
    // An explicit empty argument list has to work like the one left out above.
    std::unique_ptr<QObject> second(creator->createObject("LogsExporter", {}));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both objects are still alive here, so different addresses do prove two objects; had the
    // first been deleted, the second could have reused its memory.
    EXPECT_NE(first, second);
    EXPECT_NE(qobject_cast<core::impl::LogsExporterImpl*>(first.get()), nullptr);
    EXPECT_EQ(first->parent(), nullptr);

    // A name is registered once: the second registration is refused, the first class stays.
    EXPECT_FALSE(core::registerCreatableObjects());
    // The refusal has to leave the map of names as it was. Creating the object once more shows
    // that the name still stands for LogsExporterImpl and not for FilterLike.
    EXPECT_FALSE(creator->registerType<FilterLike>("LogsExporter"));
    std::unique_ptr<QObject> third(creator->createObject("LogsExporter"));
    EXPECT_NE(qobject_cast<core::impl::LogsExporterImpl*>(third.get()), nullptr);
}

#include "object_creator_test.moc"
