// The portal's JSON answers and page payloads where the program reads them:
// the conversation list and a colleague's details (ConversationModel), the
// mail and reminder counts (PortalCounts), the room commands of portal pages
// (RoomCommands), and the file objects and sizes of rows (ChatRows).
#include "FuzzSupport.h"
#include "chat/ChatRows.h"
#include "chat/ConversationModel.h"
#include "group/RoomCommands.h"
#include "web/PortalCounts.h"

#include <QSet>
#include <QStringList>
#include <fuzzer/FuzzedDataProvider.h>

namespace {
const QString kOwnUid = QStringLiteral("u1");

void conversationList(const QString &answer, const QString &details)
{
    ConversationModel model;
    model.setClock([] { return qint64(1700000000); });
    const QVariantMap result = model.rebuild(answer, kOwnUid, QStringLiteral("http://oa.example"));
    const int rows = model.rowCount();
    FUZZ_CHECK(result.value(QStringLiteral("placeholder")).type() == QVariant::Bool, answer);
    // One room or one colleague to look up per row.
    const int rooms = result.value(QStringLiteral("rooms")).toList().size();
    const int people = result.value(QStringLiteral("details")).toList().size();
    FUZZ_CHECK(rooms + people == rows, QStringLiteral("%1 + %2 != %3").arg(rooms).arg(people).arg(rows));
    QSet<QString> keys;
    for (int i = 0; i < rows; ++i) {
        const QVariantMap row = model.get(i);
        const QString key = row.value(QStringLiteral("strUserJid")).toString();
        FUZZ_CHECK(!key.isEmpty() && !keys.contains(key), answer);
        keys.insert(key);
        FUZZ_CHECK(model.indexOf(key) == i, key);
    }
    model.applyUserDetail(details, QStringLiteral("http://oa.example"));
    for (int i = 0; i < rows; ++i)
        model.get(i);
}

void counts(const QString &answer)
{
    PortalCounts counts(nullptr);
    counts.parsedata(answer);
    counts.parsedata(answer);
}

void roomCommands(const QString &payload, const QString &command, const QString &roomId)
{
    const QVariantMap panel = RoomCommands::forPanel(payload, command);
    const QString action = panel.value(QStringLiteral("action")).toString();
    FUZZ_CHECK(QStringList({QStringLiteral("save"), QStringLiteral("open"), QStringLiteral("ignore"),
                            QStringLiteral("create"), QStringLiteral("invalid")})
                   .contains(action),
               action);
    if (action == QLatin1String("save") || action == QLatin1String("open"))
        FUZZ_CHECK(!panel.value(QStringLiteral("room_id")).toString().isEmpty(), payload);
    if (action == QLatin1String("create"))
        FUZZ_CHECK(!panel.value(QStringLiteral("qname")).toString().trimmed().isEmpty(), payload);

    const QVariantMap window = RoomCommands::forRoomWindow(payload, command, roomId);
    const QString windowAction = window.value(QStringLiteral("action")).toString();
    if (command != QLatin1String("ADD_GROUPUSER_LIST"))
        FUZZ_CHECK(windowAction == QLatin1String("ignore"), windowAction);
    FUZZ_CHECK(QStringList({QStringLiteral("add"), QStringLiteral("reload"), QStringLiteral("ignore")}).contains(windowAction),
               windowAction);
    if (windowAction == QLatin1String("add"))
        FUZZ_CHECK(!window.value(QStringLiteral("newuid")).toString().isEmpty(), payload);
}

void rowFiles(const QString &contents, const QString &size)
{
    ChatRows::fileObject(contents);
    ChatRows::fileTime(contents);
    const qint64 bytes = ChatRows::sizeBytes(size);
    FUZZ_CHECK(bytes >= 0, size);
    const QJsonObject file = ChatRows::fileObject(contents);
    ChatRows::sizeBytes(file.value(QLatin1String("file_size")).toString());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider in(bytes, size);
    const int what = in.ConsumeIntegralInRange<int>(0, 3);
    const QString small = QString::fromStdString(in.ConsumeRandomLengthString(64));
    const QString answer = QString::fromStdString(in.ConsumeRemainingBytesAsString());
    switch (what) {
    case 0: conversationList(answer, small); break;
    case 1: counts(answer); break;
    case 2: {
        // The commands the pages send, or any other text.
        const QString command = small.startsWith(QLatin1Char('A')) ? QStringLiteral("ADD_GROUPUSER_LIST") : small;
        roomCommands(answer, command, QStringLiteral("r1"));
        break;
    }
    default: rowFiles(answer, small); break;
    }
    return 0;
}
