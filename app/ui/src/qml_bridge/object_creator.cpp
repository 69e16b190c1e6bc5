/*
 * Builds objects at run time from a map of type names to meta-objects, held by one shared
 * instance. A type must be registered before createObject() can find it; the call then checks the
 * argument count and passes the arguments on as type name and data pointer. Failed checks log a
 * warning and return null, so callers have to test the result.
 */
#include "qml_bridge/object_creator.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMetaMethod>

#include <array>

namespace core {

namespace {

Q_LOGGING_CATEGORY(objectCreatorLogs, "ObjectCreator")

constexpr int kMaxArguments = 10;

}  // namespace

ObjectCreator* ObjectCreator::instance() {
    // Never deleted, so the registered names stay available until the process ends.
    static ObjectCreator* const creator = new ObjectCreator;
    return creator;
}

bool ObjectCreator::registerMetaObject(const QString& typeName, const QMetaObject* metaObject) {
    if (m_types.contains(typeName)) return false;
    m_types.insert(typeName, metaObject);
    return true;
}

QObject* ObjectCreator::createObject(const QString& typeName) { return createObject(typeName, {}); }

QObject* ObjectCreator::createObject(const QString& typeName, const QVariantList& arguments) {
    const QMetaObject* metaObject = m_types.value(typeName, nullptr);
    if (!metaObject) {
        qCWarning(objectCreatorLogs) << "The type" << typeName << "is not registered."
                                     << "Use ObjectCreator::registerType() to register";
        return nullptr;
    }
    if (metaObject->constructorCount() == 0) {
        qCWarning(objectCreatorLogs)
            << QStringLiteral("No constructors available for %1.").arg(typeName)
            << "Have you made any of them Q_INVOKABLE?";
        return nullptr;
    }
    // Parameters with defaults count too: a first constructor taking (int, QObject* parent =
    // nullptr) needs two arguments here.
    const int parameterCount = metaObject->constructor(0).parameterCount();
    if (parameterCount != arguments.size()) {
        qCWarning(objectCreatorLogs)
            << QStringLiteral("Number of arguments of constructor %1 must be equal to the given "
                              "number of arguments %2")
                   .arg(parameterCount)
                   .arg(arguments.size());
        return nullptr;
    }
    // Has to come before the copy below, which would otherwise write past the end of the array.
    if (arguments.size() > kMaxArguments) {
        qCWarning(objectCreatorLogs)
            << QStringLiteral("Too many arguments (%1/%2) to create an object of type %3")
                   .arg(arguments.size())
                   .arg(kMaxArguments)
                   .arg(typeName);
        return nullptr;
    }
    // Unused slots keep a null type name, which newInstance() takes as the end of the list.
    std::array<QGenericArgument, kMaxArguments> generic;
    for (int i = 0; i < arguments.size(); ++i)
        generic[static_cast<std::size_t>(i)] =
            QGenericArgument(arguments[i].typeName(), arguments[i].constData());
    // Constructors are matched by exact type names without conversion, so an int given for a
    // double parameter yields null, with no warning from this class.
    return metaObject->newInstance(generic[0], generic[1], generic[2], generic[3], generic[4],
                                   generic[5], generic[6], generic[7], generic[8], generic[9]);
}

}  // namespace core
