// A conversation's rows from what the portal and peers send: the stored
// history (/im/showMessageList, Conversation::addHistory), live envelopes
// (Conversation::receive) and the history page's pictures and files, for a
// colleague and for a room; then every role of every row, as the views read
// them.
#include "FuzzSupport.h"
#include "chat/Conversation.h"
#include "chat/ConversationRegistry.h"
#include "chat/MessageListModel.h"
#include "session/PortalClient.h"

#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>

namespace {
PortalClient *portal = nullptr;
QTemporaryDir *documents = nullptr;

void readEveryRow(Conversation *c)
{
    MessageListModel *model = c->model();
    const QHash<int, QByteArray> roles = model->roleNames();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            model->data(index, it.key());
        c->fullText(row);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::init(argc, argv);
    portal = new PortalClient;
    portal->setBaseUrl(QStringLiteral("http://oa.example"));
    documents = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider in(bytes, size);
    const int what = in.ConsumeIntegralInRange<int>(0, 2);
    const QString text = QString::fromStdString(in.ConsumeRemainingBytesAsString());

    ConversationRegistry registry(portal, nullptr, documents->path());
    registry.setIdentity(ConversationRegistry::Identity{QStringLiteral("u1"), QStringLiteral("1001"),
                                                        QStringLiteral("me"), QString(), QStringLiteral("0")});
    Conversation *peer = registry.conversation(QStringLiteral("u2"));
    Conversation *room = registry.conversation(QStringLiteral("r1@") + registry.conferenceDomain());
    FUZZ_CHECK(peer && room && !peer->isRoom() && room->isRoom(), registry.conferenceDomain());
    for (Conversation *c : {peer, room}) {
        switch (what) {
        case 0: c->addHistory(text); break;
        case 1: c->receive(text); break;
        default:
            c->historyPicture(text);
            c->historyFile(text);
            break;
        }
        readEveryRow(c);
    }
    return 0;
}
