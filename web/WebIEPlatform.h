#pragma once
#include <QObject>
#include <QString>

// QML type WebIEPlatform: opens portal pages (the bottom bar's message
// history, for one) in a plain browser dialog of their own, sigIEWebbrowser.
// Each call opens a new dialog; the dialog owns itself and is deleted when it
// is closed, so nothing here keeps a reference.
class WebIEPlatform : public QObject
{
    Q_OBJECT
public:
    explicit WebIEPlatform(QObject *parent = nullptr);

public slots:
    // Opens url (http or https only) in a new dialog titled title1. maxshow
    // is logged and urlHead is accepted for the callers' sake: the dialog has
    // a fixed size either way.
    void _vNewWindows(const QString &url, const QString &title1, bool maxshow, const QString &urlHead);
    void _vNewWindows(const QString &url, const QString &title1, bool maxshow);
    void _vNewWindows(const QString &url, const QString &title1);
    void _vNewWindows(const QString &url);
};
