#pragma once
#include <QObject>
#include <QString>

// QML type WebRunPlatform: opens portal windows (sigWebEngnie), hears what
// their pages relay and when they close, and sends plain portal requests
// with the session cookie.
class WebRunPlatform : public QObject
{
    Q_OBJECT
public:
    explicit WebRunPlatform(QObject *parent = nullptr);

public slots:
    // A portal window on url titled title1 (until its page has loaded),
    // maximised when maxshow; "web_child_url" commands of its pages open
    // urlHead + their address. Only http and https addresses open.
    void _vNewWindows(const QString &url, const QString &title1, bool maxshow, const QString &urlHead);
    void _vNewWindows(const QString &url, const QString &title1, bool maxshow);
    void _vNewWindows(const QString &url, const QString &title1);
    void _vNewWindows(const QString &url);

    // A GET with the session cookie; the answer's body comes back as
    // sigReplyMessage, whatever it is.
    void _slot_request(const QString &strUrl, const QString &strJessionId);

    // A window's relayed command.
    void _slot_webgetData(const QString &p1, const QString &p2, const QString &p3);
    // A window this opener opened was destroyed.
    void _slot_close();
    bool _slot_returnStat();
    void _slot_setStat(bool stat);

signals:
    void _sig_webgetDatal(QString p1, QString p2, QString p3);
    void sigReplyMessage(QString strMsg);
    void _sig_close();
    // A window was opened (its address as given).
    void windowOpened(QString url, QString title);
};
