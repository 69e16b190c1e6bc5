// Lets QML create native objects by a registered name, including classes QML
// may not create itself and classes whose constructors take arguments. The
// class's first Q_INVOKABLE constructor is called through its meta-object.
#pragma once

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace core {

class ObjectCreator : public QObject {
    Q_OBJECT
public:
    static ObjectCreator* instance();

    // Adds `typeName` for class T; false (and nothing changes) when the name
    // is taken.
    template <typename T>
    bool registerType(const QString& typeName) {
        return registerMetaObject(typeName, &T::staticMetaObject);
    }

    // A new object without parent, or null (with a warning for a name that is
    // not registered, a class without invokable constructor, a wrong number
    // of arguments or more than ten of them).
    Q_INVOKABLE QObject* createObject(const QString& typeName, const QVariantList& arguments);
    Q_INVOKABLE QObject* createObject(const QString& typeName);

private:
    ObjectCreator() = default;
    bool registerMetaObject(const QString& typeName, const QMetaObject* metaObject);

    QMap<QString, const QMetaObject*> m_types;
};

}  // namespace core
