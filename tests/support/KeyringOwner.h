// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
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
        const QDBusMessage locked = m_service.call(
            QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{login()}));
        ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();
    }
    void unlock()
    {
        const QDBusMessage unlocked =
            m_internal.call(QStringLiteral("UnlockWithMasterPassword"),
                            QVariant::fromValue(login()), QVariant::fromValue(password()));
        ASSERT_NE(unlocked.type(), QDBusMessage::ErrorMessage)
            << unlocked.errorMessage().toStdString();
    }
    void deleteCollection()
    {
        QDBusInterface collection(service(), login().path(),
                                  QStringLiteral("org.freedesktop.Secret.Collection"), bus());
        const QDBusMessage deleted = collection.call(QStringLiteral("Delete"));
        ASSERT_NE(deleted.type(), QDBusMessage::ErrorMessage)
            << deleted.errorMessage().toStdString();
    }
    void recreateCollection()
    {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("login")}};
        const QDBusReply<QDBusObjectPath> made =
            m_internal.call(QStringLiteral("CreateWithMasterPassword"), properties,
                            QVariant::fromValue(password()));
        ASSERT_TRUE(made.isValid()) << made.error().message().toStdString();
        const QDBusMessage aliased =
            m_service.call(QStringLiteral("SetAlias"), QStringLiteral("default"),
                           QVariant::fromValue(made.value()));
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
            m_service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                           QVariant::fromValue(QDBusVariant(QString())));
        EXPECT_EQ(opened.arguments().size(), 2) << opened.errorMessage().toStdString();
        const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
        return {session, {}, QByteArrayLiteral("quenlar-test"), QStringLiteral("text/plain")};
    }

    QDBusInterface m_service{service(), QStringLiteral("/org/freedesktop/secrets"),
                             QStringLiteral("org.freedesktop.Secret.Service"), bus()};
    QDBusInterface m_internal{
        service(), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), bus()};
};

} // namespace quenlar::test
