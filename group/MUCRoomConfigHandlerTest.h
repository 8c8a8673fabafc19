#pragma once
// The configuration of the rooms this client creates. The room's owner asks
// for the configuration form once the room exists and answers it here: every
// offered field goes back with its offered values, then the room is made
// persistent, members-only, moderated and hidden, occupants may change the
// subject, logging is off and participants' presence is broadcast. Fields
// the server does not offer are not added.
//
// Lives on the XMPP worker's thread, as do the rooms that call it.
#include <functional>

#include <gloox/mucroomconfighandler.h>

namespace gloox {
class DataForm;
class MUCRoom;
} // namespace gloox

class MUCRoomConfigHandlerTest : public gloox::MUCRoomConfigHandler
{
public:
    // Told once the room has its configuration (ok) or could not get it
    // (the form was refused or never came).
    using Done = std::function<void(gloox::MUCRoom *room, bool ok)>;

    explicit MUCRoomConfigHandlerTest(Done done = Done());

    // The submission for an offered form; the caller owns it.
    static gloox::DataForm *answer(const gloox::DataForm &offered);

    // gloox::MUCRoomConfigHandler
    void handleMUCConfigList(gloox::MUCRoom *room, const gloox::MUCListItemList &items,
                             gloox::MUCOperation operation) override;
    void handleMUCConfigForm(gloox::MUCRoom *room, const gloox::DataForm &form) override;
    void handleMUCConfigResult(gloox::MUCRoom *room, bool success, gloox::MUCOperation operation) override;
    void handleMUCRequest(gloox::MUCRoom *room, const gloox::DataForm &form) override;

private:
    Done m_done;
};
