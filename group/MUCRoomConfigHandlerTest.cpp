#include "group/MUCRoomConfigHandlerTest.h"

#include "platform/Log.h"

#include <algorithm>

#include <gloox/dataform.h>
#include <gloox/mucroom.h>

namespace {

// The values this client insists on, for the fields the server offers.
struct Setting
{
    const char *field;
    const char *value;
};
const Setting kSettings[] = {
    {"muc#roomconfig_persistentroom", "1"}, {"muc#roomconfig_membersonly", "1"},
    {"muc#roomconfig_changesubject", "1"},  {"muc#roomconfig_publicroom", "0"},
    {"muc#roomconfig_enablelogging", "0"},  {"muc#roomconfig_moderatedroom", "1"},
};
const char *const kPresenceBroadcast = "muc#roomconfig_presencebroadcast";
const char *const kParticipant = "participant";

QString joined(const gloox::StringList &values)
{
    QStringList out;
    for (const std::string &v : values)
        out << QString::fromStdString(v);
    return out.join(QLatin1Char(','));
}

} // namespace

MUCRoomConfigHandlerTest::MUCRoomConfigHandlerTest(Done done) : m_done(std::move(done)) {}

gloox::DataForm *MUCRoomConfigHandlerTest::answer(const gloox::DataForm &offered)
{
    auto *form = new gloox::DataForm(gloox::TypeSubmit);
    for (const gloox::DataFormField *field : offered.fields()) {
        qCDebug(lcGroup).noquote() << "MUCRoomConfigHandlerTest 配置字段" << QString::fromStdString(field->name());
        // Type, name and the offered values; no label. A multi-valued field
        // keeps all its values: the server lists them in no fixed order, so
        // keeping only the first would drop a value at random.
        auto *copy = new gloox::DataFormField(field->type());
        copy->setName(field->name());
        copy->setValues(field->values());
        form->addField(copy);
    }
    for (const Setting &s : kSettings) {
        if (gloox::DataFormField *field = form->field(s.field)) {
            qCDebug(lcGroup).noquote() << "MUCRoomConfigHandlerTest" << s.field << "offered"
                                       << joined(field->values()) << "->" << s.value;
            field->setValue(s.value);
        }
    }
    if (gloox::DataFormField *field = form->field(kPresenceBroadcast)) {
        const gloox::StringList &values = field->values();
        if (std::find(values.begin(), values.end(), kParticipant) == values.end())
            field->addValue(kParticipant);
        qCDebug(lcGroup).noquote() << "MUCRoomConfigHandlerTest" << kPresenceBroadcast << "->"
                                   << joined(field->values());
    }
    return form;
}

void MUCRoomConfigHandlerTest::handleMUCConfigList(gloox::MUCRoom *, const gloox::MUCListItemList &,
                                                   gloox::MUCOperation)
{
}

void MUCRoomConfigHandlerTest::handleMUCConfigForm(gloox::MUCRoom *room, const gloox::DataForm &form)
{
    // The room takes the form over.
    room->setRoomConfig(answer(form));
}

void MUCRoomConfigHandlerTest::handleMUCConfigResult(gloox::MUCRoom *room, bool success,
                                                     gloox::MUCOperation operation)
{
    const bool submitted = operation == gloox::SendRoomConfig;
    const bool formRefused = operation == gloox::RequestRoomConfig && !success;
    if (!submitted && !formRefused)
        return;
    qCDebug(lcGroup).noquote() << "MUCRoomConfigHandlerTest" << QString::fromStdString(room->name())
                               << (submitted ? "configuration submitted:" : "configuration form refused")
                               << (submitted ? (success ? "accepted" : "refused") : "");
    if (m_done)
        m_done(room, submitted && success);
}

void MUCRoomConfigHandlerTest::handleMUCRequest(gloox::MUCRoom *, const gloox::DataForm &) {}
