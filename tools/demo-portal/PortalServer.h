#pragma once

#include "PortalConfig.h"
#include "PortalDb.h"

#include <httplib.h>

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

// The portal's HTTP interface: JSON endpoints in the envelope
// {"flag", "msg", "code", "object"}, the portal pages, head pictures and the
// loopback-only /demo/ endpoints that tests use to steer the server.
class PortalServer
{
public:
    PortalServer(const PortalConfig &config, PortalDb &db);

    // Binds 127.0.0.1 on the configured port (0: any free port).
    // Returns the bound port, or -1.
    int bind();
    // Serves until stop() is called. Returns false when serving failed.
    bool listen();
    void stop();

private:
    // Where a request may carry its session id: the JSESSIONID1 parameter,
    // the cookie, the companyId parameter (count poll, detail requests) or
    // the whole query of a page address ("/tovrin/zz?<id>").
    enum class SessionSource { QueryId, Cookie, CompanyId, BareQuery };

    void installRoutes();

    // JSON interface.
    void login(const httplib::Request &req, httplib::Response &res);
    void logOut(const httplib::Request &req, httplib::Response &res);
    void companyAll(const httplib::Request &req, httplib::Response &res);
    void appMessage(const httplib::Request &req, httplib::Response &res);
    void noticeCounts(const httplib::Request &req, httplib::Response &res);
    void findUserByUid(const httplib::Request &req, httplib::Response &res);

    void editUserSign(const httplib::Request &req, httplib::Response &res);

    // Messages, stored files and rooms (ImRoutes.cpp).
    void putMessage(const httplib::Request &req, httplib::Response &res,
                    const httplib::ContentReader &reader);
    void storeText(const httplib::Request &req, httplib::Response &res,
                   const httplib::ContentReader &reader, const MessageRecord &message);
    void storeFile(const httplib::Request &req, httplib::Response &res,
                   const httplib::ContentReader &reader, MessageRecord message);
    void showMessageList(const httplib::Request &req, httplib::Response &res);
    void imList(const httplib::Request &req, httplib::Response &res);
    void fetchStoredFile(const httplib::Request &req, httplib::Response &res);
    void insertRoom(const httplib::Request &req, httplib::Response &res);
    void updateRoomName(const httplib::Request &req, httplib::Response &res);
    void removeRoomMember(const httplib::Request &req, httplib::Response &res);
    void answerRoomEdit(httplib::Response &res, const QString &roomOf, const UserRecord &user,
                        const RoomEdit &edit, const QString &done);

    // Files.
    void avatar(const httplib::Request &req, httplib::Response &res);
    void download(const httplib::Request &req, httplib::Response &res);
    void groupPicture(const httplib::Request &req, httplib::Response &res);

    // Pages.
    void applicationPage(const httplib::Request &req, httplib::Response &res, bool reportSignIn);
    void loginPage(const httplib::Request &req, httplib::Response &res);
    void modulePage(const httplib::Request &req, httplib::Response &res, const QString &title);
    // A module page: summary, then content (markup made here).
    void sendModulePage(httplib::Response &res, const UserRecord &user, const QString &sessionId,
                        const QString &title, const QString &summary, const QString &content);
    // User details, mail and reminders (OfficePages.cpp).
    void userDetailsPage(const httplib::Request &req, httplib::Response &res);
    void mailFormPage(const httplib::Request &req, httplib::Response &res);
    void sendMail(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void mailboxPage(const httplib::Request &req, httplib::Response &res, const QString &title);
    void remindersPage(const httplib::Request &req, httplib::Response &res, const QString &title);
    void finishReminder(const httplib::Request &req, httplib::Response &res,
                        const httplib::ContentReader &reader, const QString &title);
    void sendReminders(httplib::Response &res, const UserRecord &user, const QString &sessionId,
                       const QString &title, const QString &notice);
    // Contact, search and history pages (ContactPages.cpp).
    void contactPage(const httplib::Request &req, httplib::Response &res, bool friends);
    void addFriendsPage(const httplib::Request &req, httplib::Response &res);
    void addFriend(const httplib::Request &req, httplib::Response &res,
                   const httplib::ContentReader &reader);
    void searchPage(const httplib::Request &req, httplib::Response &res);
    void chatRecordPage(const httplib::Request &req, httplib::Response &res);
    void allRecordsPage(const httplib::Request &req, httplib::Response &res);
    // Room pages and the forms they post (RoomPages.cpp).
    void roomMembersPage(const httplib::Request &req, httplib::Response &res);
    void addMembersPage(const httplib::Request &req, httplib::Response &res);
    void addMembers(const httplib::Request &req, httplib::Response &res,
                    const httplib::ContentReader &reader);
    void manageRoomsPage(const httplib::Request &req, httplib::Response &res);
    void manageRooms(const httplib::Request &req, httplib::Response &res,
                     const httplib::ContentReader &reader);
    // The registered room of that address when the user is a member of it;
    // otherwise the notice page has been sent.
    std::optional<RoomRecord> memberRoom(httplib::Response &res, const QString &roomOf, const UserRecord &user);
    // The answer to a posted room form: a page that, inside the client, sends
    // zuv_sms(JSON.stringify(payload), "", command) (nothing when command is
    // empty) and otherwise shows the text with a link back.
    void sendRoomAnswer(httplib::Response &res, const UserRecord &user, const QString &sessionId,
                        const QString &heading, const QString &text, const QString &back,
                        const QString &command, const QJsonObject &payload);

    // Test steering, loopback only.
    void expireSessions(const httplib::Request &req, httplib::Response &res);
    void setCounts(const httplib::Request &req, httplib::Response &res);
    void setPassword(const httplib::Request &req, httplib::Response &res);
    void tickCounts(const httplib::Request &req, httplib::Response &res);
    void setVersion(const httplib::Request &req, httplib::Response &res);

    // The user of the first session id, among the given sources, that is live.
    std::optional<UserRecord> sessionUser(const httplib::Request &req,
                                          const std::vector<SessionSource> &sources,
                                          QString *sessionId = nullptr);
    void sendMainPage(httplib::Response &res, const UserRecord &user,
                      const QString &sessionId, bool reportSignIn);
    void sendMessagePage(httplib::Response &res, const QString &heading, const QString &text);
    // Values shared by the pages that show the signed-in user.
    QHash<QString, QString> userValues(const UserRecord &user);
    // The session user of a page (query, cookie or bare query); without one
    // the expiry notice has been sent.
    std::optional<UserRecord> pageUser(const httplib::Request &req, httplib::Response &res,
                                       QString *sessionId = nullptr);
    // The session user of a posted form, from its hidden session field only
    // (so that another site cannot act through the cookie); without one the
    // expiry notice has been sent.
    std::optional<UserRecord> formUser(const httplib::Params &form, httplib::Response &res,
                                       QString *sessionId = nullptr);

    // Message records as the client reads them.
    QString imAddress(const UserRecord &user) const;
    QString storedFilePath(const QString &fileId) const;
    QString fileUrl(const StoredFile &file) const;
    QJsonObject fileObject(const MessageRecord &message) const;
    QJsonObject historyRecord(const MessageRecord &message) const;
    QJsonObject uploadAnswer(const MessageRecord &message) const;
    // Whether the user may read the conversation of a message query.
    bool takesPart(const UserRecord &user, const MessageQuery &query);
    // Message rows of the history pages.
    QString messageRows(const std::vector<MessageRecord> &newestFirst, const UserRecord &viewer);
    // One page of a conversation, newest first, from the request's "before"
    // (which it sets in query) on; *earlier is the link to the page after
    // it (linkPrefix + "&before=<id>"), empty on the last page.
    std::vector<MessageRecord> messagePage(const httplib::Request &req, MessageQuery &query,
                                           const QString &linkPrefix, QString *earlier);

    PortalConfig m_config;
    PortalDb &m_db;
    httplib::Server m_http;
    // The client announced by /sys/getAPPMessage and its file under
    // /download/ (from the options, changed by /demo/setVersion).
    std::mutex m_versionMutex;
    QString m_announcedVersion;
    QString m_announcedFile;
};
