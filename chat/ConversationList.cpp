#include "chat/ConversationList.h"

ConversationList::ConversationList(QObject *parent) : QAbstractListModel(parent) {}

ConversationList *ConversationList::instance()
{
    static ConversationList *self = new ConversationList;
    return self;
}

int ConversationList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 0;
}

QVariant ConversationList::data(const QModelIndex &, int) const
{
    return QVariant();
}
