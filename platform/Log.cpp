#include "platform/Log.h"

Q_LOGGING_CATEGORY(lcApp, "quavel.app")
Q_LOGGING_CATEGORY(lcSettings, "quavel.settings")
Q_LOGGING_CATEGORY(lcPortal, "quavel.portal")
Q_LOGGING_CATEGORY(lcXmpp, "quavel.xmpp")
Q_LOGGING_CATEGORY(lcChat, "quavel.chat")
Q_LOGGING_CATEGORY(lcGroup, "quavel.group")
Q_LOGGING_CATEGORY(lcFiles, "quavel.files")
Q_LOGGING_CATEGORY(lcWeb, "quavel.web")
Q_LOGGING_CATEGORY(lcUi, "quavel.ui")
