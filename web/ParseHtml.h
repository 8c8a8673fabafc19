#pragma once
#include <QObject>

// Context object parseHtml: helpers for portal page content.
class ParseHtml : public QObject
{
    Q_OBJECT
public:
    explicit ParseHtml(QObject *parent = nullptr);
    static ParseHtml *instance();
};
