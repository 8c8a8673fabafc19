// Runs the Qt Quick tests in tests/qml against the real native objects, the
// program's QML resources, a private profile folder and a demo portal.
#include "app/Startup.h"
#include "media/ScreenShot.h"
#include "platform/FileIo.h"
#include "platform/SignedInUsers.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <QtWebEngine/qtwebengineglobal.h>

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
        Startup::wireSubsystems();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        Startup::publishContext(engine->rootContext(), &m_screenshot);
        engine->rootContext()->setContextProperty("testPortalUrl", m_portal->baseUrl());
        engine->rootContext()->setContextProperty("testUnusedUrl", TestSupport::unusedBaseUrl());
        engine->rootContext()->setContextProperty("testDocuments", m_home->documents());
        engine->rootContext()->setContextProperty("testXmppAvailable", !qEnvironmentVariableIsEmpty("XMPP_PORT"));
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
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngine::initialize();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_qml.moc"
