#include "media/ChatTransferFile.h"

ChatTransferFile::ChatTransferFile(QObject *parent) : QObject(parent) {}

ChatTransferFile *ChatTransferFile::instance()
{
    static ChatTransferFile *self = new ChatTransferFile;
    return self;
}
