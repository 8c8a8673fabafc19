// Sign-in decisions of the root window and the login screen, kept apart from
// the views so that they can be tested on their own.
.pragma library

var addressKeys = { "0": "oainnet", "1": "oaoutnet", "2": "oatestnet" }

// The settings key of the address in use, or "" when none is chosen.
function addressKey(useroutnetlogin) {
    return addressKeys.hasOwnProperty(useroutnetlogin) ? addressKeys[useroutnetlogin] : ""
}

// The address in use: read(group, key) reads the settings; current is kept
// when no address is chosen.
function chooseAddress(read, current) {
    var key = addressKey(read("login", "useroutnetlogin"))
    if (key === "") {
        console.log("配置文件内没有保存对应网址")
        return current
    }
    return read("login", key)
}

// Whether the login button must stop and ask for an address.
// Intranet and extranet need a real address; the demonstration address is
// refused only when it is the bare scheme.
function addressMissing(useroutnetlogin, strip) {
    if (useroutnetlogin === "0" || useroutnetlogin === "1")
        return strip === "" || strip === "http://"
    return strip === "http://"
}

// The text of a failed web login for the message window, or "" when the
// reply is a success. A reply that is not JSON (an unreachable server gives
// the empty text) is a network error.
function failureText(replyText) {
    var reply
    try {
        reply = JSON.parse(replyText)
    } catch (e) {
        return " 网络异常!     "
    }
    if (reply === null || typeof reply !== "object")
        return " 网络异常!     "
    if (reply.flag === true)
        return ""
    if (reply.msg === undefined || reply.msg === null)
        return " 网络异常!     "
    return " " + reply.msg + "!     "
}

function parseReply(replyText) {
    try {
        var reply = JSON.parse(replyText)
        return (reply !== null && typeof reply === "object") ? reply : null
    } catch (e) {
        return null
    }
}

// The organisation: the configured one, else the reply's, else "1001".
function chooseCompany(configured, replyCompanyId) {
    if (configured !== undefined && configured !== null && String(configured) !== "")
        return String(configured)
    if (replyCompanyId !== undefined && replyCompanyId !== null && String(replyCompanyId) !== "")
        return String(replyCompanyId)
    return "1001"
}

// The user's own picture: the portal's avatar file, or the default picture.
function avatarUrl(strip, avatar, sex) {
    if (avatar !== undefined && avatar !== null && avatar !== "" && avatar !== "0" && avatar !== " ")
        return strip + "/img/user/" + avatar
    return sex === "1" ? "qrc:/resource/images/im/woman.svg"
                       : "qrc:/resource/images/im/man.svg"
}

// The portal page after sign-in, query values percent-encoded.
function clientPageUrl(strip, path, companyoid, user, password, sessionId) {
    var url = strip + path + "?company=" + encodeURIComponent(companyoid)
            + "&USERNAME=" + encodeURIComponent(user)
            + "&PASSWORD=" + encodeURIComponent(password)
    if (sessionId !== undefined)
        url += "&JSESSIONID1=" + encodeURIComponent(sessionId)
    return url
}
