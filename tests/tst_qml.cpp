// Runs the Qt Quick tests in tests/qml against the real native objects, the
// program's QML resources, a private profile folder and a demo portal.
#include "app/Startup.h"
#include "media/ScreenShot.h"
#include "platform/FileIo.h"
#include "platform/SaveDialog.h"
#include "platform/Shell.h"
#include "platform/SignedInUsers.h"
#include "support/FakeNotificationServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <QtWebEngine/qtwebengineglobal.h>
#include "web/sigIEWebbrowser.h"
#include "web/sigWebEngnie.h"

// The desktop as the tests see it: what the client asked the shell to open,
// the web addresses it handed to the browser, and the answer the save dialog
// gives.
class TestDesktop : public QObject
{
    Q_OBJECT
public:
    TestDesktop()
    {
        Shell::setOpener([this](const QString &path) {
            m_opened << path;
            return true;
        });
        SaveDialog::setAnswer([this](const SaveDialog::Request &request) {
            m_saveRequests << request.proposedPath;
            return m_saveAnswer;
        });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }
    ~TestDesktop() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        Shell::setOpener({});
        SaveDialog::setAnswer({});
    }
    Q_INVOKABLE QStringList opened() const { return m_opened; }
    Q_INVOKABLE QStringList browsed() const { return m_browsed; }
    Q_INVOKABLE QStringList saveRequests() const { return m_saveRequests; }
    Q_INVOKABLE void setSaveAnswer(const QString &path) { m_saveAnswer = path; }
    Q_INVOKABLE void clear()
    {
        m_opened.clear();
        m_browsed.clear();
        m_saveRequests.clear();
        m_saveAnswer.clear();
    }

public slots:
    void openUrl(const QUrl &url) { m_browsed << url.toString(QUrl::FullyEncoded); }

private:
    QStringList m_opened;
    QStringList m_browsed;
    QStringList m_saveRequests;
    QString m_saveAnswer;
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        m_home.reset(new TestSupport::TempHome);
        SignedInUsers::setDefaultKey(QStringLiteral("quavel-test-%1").arg(QCoreApplication::applicationPid()));
        m_portal.reset(new TestSupport::DemoPortal);
        // The portal sends clients to the run's XMPP server, whose test CA
        // the profile trusts.
        QStringList portalArgs;
        if (!qEnvironmentVariableIsEmpty("XMPP_PORT"))
            portalArgs << "--xmpp-port" << qEnvironmentVariable("XMPP_PORT");
        FileIo(m_home->documents()).writeIniFile("IMLogin", "caFile", qEnvironmentVariable("XMPP_CA_FILE"));
        if (!m_portal->start(portalArgs))
            qFatal("demo portal did not start: %s", qPrintable(m_portal->log()));
        Startup::registerQmlTypes();
        Startup::wireSubsystems(&m_screenshot);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        Startup::publishContext(engine->rootContext(), &m_screenshot);
        engine->rootContext()->setContextProperty("testPortalUrl", m_portal->baseUrl());
        engine->rootContext()->setContextProperty("testUnusedUrl", TestSupport::unusedBaseUrl());
        engine->rootContext()->setContextProperty("testDocuments", m_home->documents());
        engine->rootContext()->setContextProperty("testDesktop", &m_desktop);
        // Where tools/shots saves its pictures (see scripts/screenshots).
        engine->rootContext()->setContextProperty("testShotDir", qEnvironmentVariable("QUAVEL_SHOT_DIR"));
        engine->rootContext()->setContextProperty("testXmppAvailable", !qEnvironmentVariableIsEmpty("XMPP_PORT"));
        // The desktop's notification service, on the run's session bus (not
        // running without one: tst_notifications skips then).
        m_notifications.start();
        engine->rootContext()->setContextProperty("testNotifications", &m_notifications);
    }
    void cleanupTestCase()
    {
        m_portal.reset();
        m_home.reset();
    }

private:
    QScopedPointer<TestSupport::TempHome> m_home;
    QScopedPointer<TestSupport::DemoPortal> m_portal;
    ScreenShot m_screenshot;
    TestDesktop m_desktop;
    FakeNotificationServer m_notifications;
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngine::initialize();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Setup setup;
    const int code = quick_test_main_with_setup(argc, argv, "tst_qml", QUICK_TEST_SOURCE_DIR, &setup);
    sigWebEngnie::deleteAll();
    sigIEWebbrowser::deleteAll();
    return code;
}

#include "tst_qml.moc"
