// Requests of the window scripts to the portal: storing a sent text, reading
// a conversation's stored history, a colleague's details, and the identifier
// of every sent message. The requests go through the portal client
// (portalClient), which builds them, times them out and reads a bounded
// answer; this script only names what is asked for. Not a library script:
// it reaches portalClient through the context of the file that imports it.
//
// Every request function takes an optional last argument, owner: a QML
// object whose destruction drops the answer (normally the window that asks).

var storePath = "/im/putMessage"
var historyPath = "/im/showMessageList"
var xmppDomain = "im.tovrin.local"

// The parameters of a store request, in the order the portal reads them.
// Members that are absent (undefined or null) are left out.
var storeOrder = ["flag", "from_uid", "to_uid", "content", "type", "of_from", "of_to",
                  "stime", "atime", "uuid", "msg_type", "voice_time", "charset"]

// A random version-4 UUID in its textual form (36 characters, lower case).
// Math.random is enough for message identifiers.
function uuid() {
    var hex = "0123456789abcdef"
    var out = ""
    for (var i = 0; i < 36; ++i) {
        if (i === 8 || i === 13 || i === 18 || i === 23)
            out += "-"
        else if (i === 14)
            out += "4"
        else if (i === 19)
            out += hex.charAt(8 + Math.floor(Math.random() * 4))
        else
            out += hex.charAt(Math.floor(Math.random() * 16))
    }
    return out
}

// "name=value&..." with every value percent-encoded.
function queryText(pairs) {
    var parts = []
    for (var i = 0; i < pairs.length; ++i)
        parts.push(pairs[i][0] + "=" + encodeURIComponent(String(pairs[i][1])))
    return parts.join("&")
}

// The [name, value] pairs of a store request from an object of parameter
// values, in the portal's order; members not in that order are ignored.
function storePairs(params) {
    var pairs = []
    for (var i = 0; i < storeOrder.length; ++i) {
        var v = params[storeOrder[i]]
        if (v !== undefined && v !== null)
            pairs.push([storeOrder[i], String(v)])
    }
    return pairs
}

// The query text of a store request (see storePairs).
function storeQuery(params) {
    return queryText(storePairs(params))
}

// A user's XMPP address: organisation, "pq", user id, "@", domain.
function userAddress(oid, uid, domain) {
    return String(oid) + "pq" + String(uid) + "@" + (domain ? domain : xmppDomain)
}

// The store parameters of a one-to-one text. parm holds from_uid, to_uid,
// uuid and optionally of_from, of_to (built from oid and the ids when absent),
// stime (seconds; now when absent) and domain.
function textStoreParams(parm, text, oid) {
    var stime = parm.stime !== undefined ? Number(parm.stime)
                                         : Math.floor(Date.now() / 1000)
    return {
        flag: 1,
        from_uid: parm.from_uid,
        to_uid: parm.to_uid,
        content: text,
        type: "text",
        of_from: parm.of_from !== undefined ? parm.of_from : userAddress(oid, parm.from_uid, parm.domain),
        of_to: parm.of_to !== undefined ? parm.of_to : userAddress(oid, parm.to_uid, parm.domain),
        stime: stime,
        atime: stime * 1000,
        uuid: parm.uuid,
        msg_type: 0,
        charset: "utf-8"
    }
}

// Stores a one-to-one text on the portal at url (the portal address); parm
// see textStoreParams (a missing uuid is drawn here); sendtext is the text;
// stroldcom is the organisation id used for addresses parm does not give.
// callback(answer, sendtext, uuid) on status 200, callbackerror(sendtext,
// uuid) on any other status, a network error or a time-out.
function sendMessage(url, parm, sendtext, stroldcom, callback, callbackerror, owner) {
    var p = {}
    for (var k in parm)
        p[k] = parm[k]
    if (!p.uuid)
        p.uuid = uuid()
    var id = p.uuid
    portalClient.scriptPostStore(url, storePairs(textStoreParams(p, sendtext, stroldcom)), owner ? owner : null,
                                 function (status, text) {
                                     if (status === 200) {
                                         if (callback)
                                             callback(text, sendtext, id)
                                     } else if (callbackerror) {
                                         callbackerror(sendtext, id)
                                     }
                                 })
}

// A GET of url + path with the pairs; callback(answer) on status 200 only.
function get(url, path, pairs, callback, owner) {
    portalClient.scriptGet(url, path, pairs, owner ? owner : null, function (status, text) {
        if (status === 200 && callback)
            callback(text)
    })
}

// The stored history of a one-to-one conversation: jid is the peer's XMPP
// address, userjid the user's. callback(answer) on status 200 only.
function requestusermessage(url, jid, userjid, callback, owner) {
    get(url, historyPath, [["of_from", userjid], ["of_to", jid], ["pagenum", "1"], ["msg_type", "0"]],
        callback, owner)
}

// The stored history of a room: jid is the room id; userjid is not sent.
function requestgroupmessage(url, userjid, jid, callback, owner) {
    get(url, historyPath, [["of_to", jid], ["pagenum", "1"], ["msg_type", "1"]], callback, owner)
}

// The details of a colleague: GET url + "/user/findUserByuid" with the user
// id and the session. callback(answer) on status 200 only.
function requestUserDetail(url, uid, session, callback, owner) {
    get(url, "/user/findUserByuid", [["uid", uid], ["companyId", session], ["JSESSIONID1", session]],
        callback, owner)
}
