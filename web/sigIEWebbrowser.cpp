#include "web/sigIEWebbrowser.h"

#include "web/WebProfile.h"

#include "platform/Log.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineView>

int sigIEWebbrowser::s_open = 0;

// ---------------------------------------------------------------- the page

sigIEWebPage::sigIEWebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

QWebEnginePage *sigIEWebPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type)
    qCDebug(lcWeb).noquote() << "on_WebBrowser_NewWindow2 :新页面";
    if (!sigIEWebbrowser::canOpenAnother()) {
        // A page opening windows in a loop stops here; window.open gets null.
        qCWarning(lcWeb).noquote() << "already" << sigIEWebbrowser::openCount()
                                   << "browser windows open, a page's new window was refused";
        return nullptr;
    }
    auto *window = new sigIEWebbrowser;
    window->show();
    return window->m_page;
}

void sigIEWebPage::javaScriptAlert(const QUrl &, const QString &) {}

bool sigIEWebPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool sigIEWebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

bool sigIEWebPage::certificateError(const QWebEngineCertificateError &error)
{
    qCWarning(lcWeb).noquote() << "certificate error" << error.error() << "refused for"
                               << WebProfile::loggable(error.url());
    return false;
}

// ---------------------------------------------------------------- the dialog

sigIEWebbrowser::sigIEWebbrowser(const QUrl &url, const QString &title1)
{
    build(title1);
    m_page->load(url);
}

sigIEWebbrowser::sigIEWebbrowser() : m_opened(true)
{
    build(QString());
    // The engine navigates the page once it has it: the address becomes the
    // title until the page has one.
    connect(m_page, &QWebEnginePage::urlChanged, this, &sigIEWebbrowser::sltNavigateNewWindow3);
}

sigIEWebbrowser::~sigIEWebbrowser()
{
    // The page goes with its view, before the rest of the dialog: nothing it
    // signals on the way reaches a half-destroyed dialog.
    m_page->disconnect(this);
    delete m_view;
    --s_open;
}

void sigIEWebbrowser::build(const QString &title)
{
    ++s_open;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(title);
    setAcceptDrops(true);

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("webWidget"));
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setFixedSize(kWidth, kHeight);
    m_page = new sigIEWebPage(profile(), m_view);
    m_view->setPage(m_page);

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        qCDebug(lcWeb).noquote() << "on_WebBrowser_DocumentComplete :新页面";
        if (m_opened && !m_page->title().isEmpty())
            setWindowTitle(m_page->title());
    });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, [this] {
        qCDebug(lcWeb).noquote() << "on_WebBrowser_WindowClosing :关闭页面";
        close();
    });

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move((desktop.width() - kWidth) / 2, (desktop.height() - kHeight) / 2);
    }
}

void sigIEWebbrowser::sltNavigateNewWindow3(const QUrl &url)
{
    if (m_navigated || url.isEmpty())
        return;
    m_navigated = true;
    qCDebug(lcWeb).noquote() << "sltNavigateNewWindow3 :新页面" << WebProfile::loggable(url);
    setWindowTitle(WebProfile::loggable(url));
}

QWebEngineProfile *sigIEWebbrowser::profile()
{
    return WebProfile::shared();
}

void sigIEWebbrowser::deleteAll()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        if (auto *dialog = qobject_cast<sigIEWebbrowser *>(w))
            delete dialog;
}

int sigIEWebbrowser::openCount()
{
    return s_open;
}

bool sigIEWebbrowser::canOpenAnother()
{
    return s_open < kMaxOpen;
}

