// Registration of the native classes with QML under the modules "Core",
// "Plotting" and "UI", version 1.0, and of the metatypes QML hands to native
// invokables. The program calls both once before its QML engine exists; the
// QML test runner calls the same functions.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtQml>

namespace core {

// Every registration: the functions below, one per source folder with QML
// types, in this order.
void registerQmlTypes();
void registerJobsQmlTypes();
void registerParamsQmlTypes();
void registerInputsQmlTypes();
void registerUpdatesQmlTypes();
void registerDiagnosticsQmlTypes();
void registerQmlBridgeQmlTypes();
void registerPlottingQmlTypes();
void registerUiQmlTypes();
// The metatypes of the parameter-object pointers passed from QML.
void registerMetaTypes();

// The QML name of a class: the last "::" component of its meta-object's class
// name ("core::QmlUtils" is "QmlUtils").
QString qmlTypeName(const QMetaObject& metaObject);

template <typename T>
void registerCreatable(const char* uri) {
    const QByteArray name = qmlTypeName(T::staticMetaObject).toLocal8Bit();
    qmlRegisterType<T>(uri, 1, 0, name.constData());
}

template <typename T>
void registerUncreatable(const char* uri, const QString& reason) {
    const QByteArray name = qmlTypeName(T::staticMetaObject).toLocal8Bit();
    qmlRegisterUncreatableType<T>(uri, 1, 0, name.constData(), reason);
}

// `Provider` answers the process-wide instance; QML never deletes it.
template <typename T, T* (*Provider)()>
void registerSingleton(const char* uri) {
    const QByteArray name = qmlTypeName(T::staticMetaObject).toLocal8Bit();
    qmlRegisterSingletonType<T>(uri, 1, 0, name.constData(), [](QQmlEngine*, QJSEngine*) -> QObject* {
        T* instance = Provider();
        QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
        return instance;
    });
}

}  // namespace core
