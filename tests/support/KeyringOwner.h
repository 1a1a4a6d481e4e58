// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace quenlar::test {

// A secret as the Secret Service takes it: (session, parameters, value, content type).
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const ServiceSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace quenlar::test

Q_DECLARE_METATYPE(quenlar::test::ServiceSecret)

namespace quenlar::test {

// The test's gnome-keyring (with_keyring.sh), driven as its owner would: its "login" collection
// locked, or deleted, as when an unlock or create prompt was dismissed; and put right again with
// the password with_keyring.sh gave it (through gnome-keyring's own interface, as no prompt can
// show there), so that the next test finds it as before.
class KeyringOwner {
public:
    KeyringOwner() { qDBusRegisterMetaType<ServiceSecret>(); }

    void lock()
    {
        const QDBusMessage locked = call(kServiceInterface, QStringLiteral("Lock"),
                                         {QVariant::fromValue(QList<QDBusObjectPath>{login()})});
        ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();
    }
    void unlock()
    {
        const QDBusMessage unlocked =
            call(kInternalInterface, QStringLiteral("UnlockWithMasterPassword"),
                 {QVariant::fromValue(login()), QVariant::fromValue(password())});
        ASSERT_NE(unlocked.type(), QDBusMessage::ErrorMessage)
            << unlocked.errorMessage().toStdString();
    }
    void deleteCollection()
    {
        const QDBusMessage deleted = bus().call(QDBusMessage::createMethodCall(
            service(), login().path(), QStringLiteral("org.freedesktop.Secret.Collection"),
            QStringLiteral("Delete")));
        ASSERT_NE(deleted.type(), QDBusMessage::ErrorMessage)
            << deleted.errorMessage().toStdString();
    }
    void recreateCollection()
    {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("login")}};
        const QDBusReply<QDBusObjectPath> made =
            call(kInternalInterface, QStringLiteral("CreateWithMasterPassword"),
                 {properties, QVariant::fromValue(password())});
        ASSERT_TRUE(made.isValid()) << made.error().message().toStdString();
        const QDBusMessage aliased =
            call(kServiceInterface, QStringLiteral("SetAlias"),
                 {QStringLiteral("default"), QVariant::fromValue(made.value())});
        ASSERT_NE(aliased.type(), QDBusMessage::ErrorMessage)
            << aliased.errorMessage().toStdString();
    }

private:
    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }
    static QString service() { return QStringLiteral("org.freedesktop.secrets"); }
    static QDBusObjectPath login()
    {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"));
    }
    // The password in the clear, in a session opened on this connection for it.
    ServiceSecret password()
    {
        const QDBusMessage opened =
            call(kServiceInterface, QStringLiteral("OpenSession"),
                 {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        EXPECT_EQ(opened.arguments().size(), 2) << opened.errorMessage().toStdString();
        const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
        return {session, {}, QByteArrayLiteral("quenlar-test"), QStringLiteral("text/plain")};
    }

    // Plain calls: an interface object would ask for the service's description, which Qt keeps
    // for as long as the process, and the leak check counts it.
    static constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
    static constexpr const char* kInternalInterface =
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";
    static QDBusMessage call(const char* interface, const QString& method,
                             const QList<QVariant>& arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service(), QStringLiteral("/org/freedesktop/secrets"),
                                           QString::fromLatin1(interface), method);
        message.setArguments(arguments);
        return bus().call(message);
    }
};

} // namespace quenlar::test
