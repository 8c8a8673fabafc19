#pragma once
#include <QDialog>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineView;
class sigIEWebbrowser;

// The page of a browser dialog: no script bridge, silent script dialogs,
// certificate errors refused, new windows opened as further dialogs.
class sigIEWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    sigIEWebPage(QWebEngineProfile *profile, QObject *parent);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    bool certificateError(const QWebEngineCertificateError &error) override;
};

// A plain browser dialog for portal pages that want a window of their own:
// fixed 1500 × 800, centred on the primary screen, parentless, deleted when
// closed (with its view and page). At most kMaxOpen exist at once.
class sigIEWebbrowser : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 1500;
    static constexpr int kHeight = 800;
    static constexpr int kMaxOpen = 20;

    // A dialog titled title1 that loads url.
    sigIEWebbrowser(const QUrl &url, const QString &title1);
    ~sigIEWebbrowser() override;

    // The profile every dialog's page runs on.
    static QWebEngineProfile *profile();

    // How many dialogs exist now, and whether one more may be made.
    static int openCount();
    static bool canOpenAnother();
    // Deletes every host dialog now (the program is ending).
    static void deleteAll();

    QWebEngineView *webView() const { return m_view; }
    QWebEnginePage *webPage() const { return m_page; }

private:
    friend class sigIEWebPage;
    // A dialog for a window a page asked for; the engine navigates its page.
    sigIEWebbrowser();
    void build(const QString &title);
    void sltNavigateNewWindow3(const QUrl &url);

    QWebEngineView *m_view = nullptr;
    sigIEWebPage *m_page = nullptr;
    bool m_opened = false; // asked for by a page: title from the page
    bool m_navigated = false;

    static int s_open;
};
