#pragma once
// The seam through which the features on top of the IM session (one-to-one
// chat, rooms) reach the gloox client. An extension object lives on the XMPP
// worker thread; the worker calls it there, so it may use the client freely
// between the two calls and must not keep it afterwards.
namespace gloox {
class Client;
}

class XmppExtension
{
public:
    virtual ~XmppExtension() = default;

    // A new session client exists and is about to connect: register handlers
    // on it (message sessions, rooms, ...).
    virtual void attachClient(gloox::Client *client) = 0;

    // The client is about to be destroyed: drop every reference to it and
    // everything created on it.
    virtual void detachClient(gloox::Client *client) = 0;
};
