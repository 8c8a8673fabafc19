#pragma once
#include <QAbstractListModel>

// Context object conversationList: the recent conversations of the main panel.
class ConversationList : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ConversationList(QObject *parent = nullptr);
    static ConversationList *instance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
