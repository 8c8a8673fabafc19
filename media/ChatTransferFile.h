#pragma once
#include <QObject>

// Context object chatTransferFile: file and picture uploads.
class ChatTransferFile : public QObject
{
    Q_OBJECT
public:
    explicit ChatTransferFile(QObject *parent = nullptr);
    static ChatTransferFile *instance();
};
