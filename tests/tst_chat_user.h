#pragma once
// One signed-in user of the window tests: an XMPP session, the one-to-one
// chat and the room layer, a portal client, the user's conversations wired
// as the program wires them, a QML engine with these objects on its context
// and one conversation window.
#include "app/MediaTransfers.h"
#include "app/Startup.h"
#include "chat/Conversation.h"
#include "chat/ConversationRegistry.h"
#include "chat/MessageListModel.h"
#include "chat/SingleChat.h"
#include "group/TalkRoomIntface.h"
#include "media/DownLoadManager.h"
#include "media/ScreenShot.h"
#include "platform/FileIo.h"
#include "session/PortalClient.h"
#include "session/XmppAddress.h"
#include "support/TestSupport.h"
#include "tst_xmpp_support.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

namespace XmppTest {

struct ChatUser
{
    Client client;
    SingleChat chat;
    TalkRoomIntface rooms;
    PortalClient portal;
    DownLoadManager downloads;
    MediaTransfers transfers{&downloads};
    ConversationRegistry conversations{&portal, &transfers};
    QQmlEngine engine;
    QQuickWindow *window = nullptr;
    QString uid;
    QString oid;
    QString name;
    // The key of the window's conversation.
    QString key;

    ChatUser(const QString &id, const QString &organisation, const QString &displayName)
        : uid(id), oid(organisation), name(displayName)
    {
        rooms.setClock(roomClock());
    }
    ~ChatUser()
    {
        delete window;
        rooms.detach();
        chat.detach();
    }

    // Wires the objects as the program does, points them at the portal and
    // signs in to the XMPP server.
    bool signIn(const ServerInfo &s, const QString &portalUrl, ScreenShot *shot)
    {
        Startup::ChatObjects objects;
        objects.chat = &chat;
        objects.rooms = &rooms;
        objects.conversations = &conversations;
        objects.downloads = &downloads;
        objects.screenshot = shot;
        objects.worker = client.session.worker();
        Startup::wireChat(objects, XmppAddress(s.domain));
        portal.setBaseUrl(portalUrl);
        portal.setFileBaseUrl(portalUrl);
        conversations.setIdentity({{"uid", uid}, {"oid", oid}, {"name", name}});
        Startup::publishContext(engine.rootContext(), shot);
        engine.rootContext()->setContextProperty(QStringLiteral("singleChat"), &chat);
        engine.rootContext()->setContextProperty(QStringLiteral("talkRoomIntface"), &rooms);
        engine.rootContext()->setContextProperty(QStringLiteral("portalClient"), &portal);
        engine.rootContext()->setContextProperty(QStringLiteral("conversations"), &conversations);
        return client.signIn(s, oid, uid);
    }

    // Makes the window of conversationKey from the QML document with the
    // given properties and shows it.
    bool openWindow(const QString &document, const QString &conversationKey, const QVariantMap &properties)
    {
        key = conversationKey;
        QQmlComponent component(&engine, QUrl(document));
        QObject *object = component.createWithInitialProperties(properties);
        window = qobject_cast<QQuickWindow *>(object);
        if (!window) {
            qWarning() << component.errorString();
            delete object;
            return false;
        }
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }
    // The chat window on a colleague, handed the one-to-one messages as the
    // panel hands them on.
    bool openChat(const QString &peerUid, const QString &peerName)
    {
        if (!openWindow(QStringLiteral("qrc:/resource/chat/ChatView.qml"), peerUid,
                        {{"jid", peerUid}, {"userjid", uid}, {"strOid", oid}, {"chatusername", peerName}}))
            return false;
        QObject::connect(&chat, &SingleChat::getSingleMsg, window,
                         [this](const QString &body, int) { deliver(body); });
        return true;
    }
    // The room's window, handed the room's messages as the panel hands them
    // on (receipts left out).
    bool openRoom(const QString &room, const QString &groupName)
    {
        if (!openWindow(QStringLiteral("qrc:/resource/chat/GroupChatView.qml"), room,
                        {{"roomId", room}, {"groupId", room}, {"jid", room}, {"oneselfJid", uid},
                         {"oneselfName", name}, {"groupName", groupName}, {"strOid", oid}}))
            return false;
        QObject::connect(&rooms, &TalkRoomIntface::_sig_appendGroudMsg, window,
                         [this](const QString &body, const QString &route) {
                             if (!body.contains(QLatin1String("callbackmsg"))
                                 && route.section(QLatin1Char('/'), 0, 0) == key)
                                 deliver(body);
                         });
        return true;
    }
    // Hands an inbound body to the window as the panel does.
    void deliver(const QString &body)
    {
        QMetaObject::invokeMethod(window, "appendReceiveData", Q_ARG(QVariant, body), Q_ARG(QVariant, 1),
                                  Q_ARG(QVariant, QString()));
    }

    MessageListModel *rows() const { return conversations.find(key)->model(); }
    QVariant role(int row, const char *roleName) const
    {
        QAbstractItemModel *m = rows();
        return m->data(m->index(row, 0), m->roleNames().key(roleName));
    }
    int rowCount() const { return rows()->rowCount(); }
    // Last row's contents, or empty.
    QString lastContents() const
    {
        return rowCount() ? role(rowCount() - 1, "chatcontents1").toString() : QString();
    }
    // The rows whose contents are text.
    QList<int> rowsWith(const QString &text) const
    {
        QList<int> out;
        for (int i = 0; i < rowCount(); ++i)
            if (role(i, "chatcontents1").toString() == text)
                out << i;
        return out;
    }
    bool hasRow(const QString &text) const { return !rowsWith(text).isEmpty(); }
    bool hasRowContaining(const QString &text) const
    {
        for (int i = 0; i < rowCount(); ++i)
            if (role(i, "chatcontents1").toString().contains(text))
                return true;
        return false;
    }
    // The rows from others of a message type ("1" file, "2" picture).
    QList<int> peerRows(const QString &type) const
    {
        QList<int> out;
        for (int i = 0; i < rowCount(); ++i)
            if (role(i, "chatflag1").toInt() == 1 && role(i, "chatmsgtype").toString() == type)
                out << i;
        return out;
    }
    QString editorText() const { return window->property("editorText").toString(); }
};

// What the window tests share: the run's XMPP server, a private profile
// folder, a demo portal and a capture object.
struct WindowTestWorld
{
    RunServer server;
    ServerInfo info;
    QScopedPointer<TestSupport::TempHome> home;
    TestSupport::DemoPortal portal;
    ScreenShot shot;

    bool start()
    {
        LogCapture::instance().install();
        home.reset(new TestSupport::TempHome);
        if (!server.ensure())
            return false;
        info = server.info();
        if (!portal.start()) {
            qWarning().noquote() << portal.log();
            return false;
        }
        FileIo(home->documents()).writeIniFile("login", "dnsip", portal.baseUrl());
        Startup::registerQmlTypes();
        return true;
    }
    QString portalUrl() const { return portal.baseUrl(); }
};

} // namespace XmppTest
