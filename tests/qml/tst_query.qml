import QtQuick 2.15
import QtTest 1.2
import "qrc:/resource/js/query.js" as QueryJs

// The window scripts' portal requests against the demo portal (through the
// portal client), and the message identifier.
TestCase {
    id: testCase
    name: "Query"

    readonly property string domain: "im.tovrin.local"
    function address(uid) { return "1001pq" + uid + "@" + domain }

    // Collects the callbacks of one request.
    function recorder() {
        var r = { ok: [], failed: [] }
        r.callback = function (answer, sendtext, id) { r.ok.push({ answer: answer, text: sendtext, uuid: id }) }
        r.callbackerror = function (sendtext, id) { r.failed.push({ text: sendtext, uuid: id }) }
        return r
    }

    // The newest stored record between the two demo users (bounded wait).
    function fetchHistory(fromUid, toUid) {
        var answers = []
        QueryJs.requestusermessage(testPortalUrl, address(toUid), address(fromUid),
                                   function (answer) { answers.push(answer) }, testCase)
        tryVerify(function () { return answers.length === 1 }, 15000)
        return JSON.parse(answers[0])
    }

    function test_uuid_positions_data() {
        return [
            { tag: "hyphen at 8", pos: 8, allowed: "-" },
            { tag: "hyphen at 13", pos: 13, allowed: "-" },
            { tag: "hyphen at 18", pos: 18, allowed: "-" },
            { tag: "hyphen at 23", pos: 23, allowed: "-" },
            { tag: "version at 14", pos: 14, allowed: "4" },
            { tag: "variant at 19", pos: 19, allowed: "89ab" },
            { tag: "random digit at 0", pos: 0, allowed: "0123456789abcdef" },
            { tag: "random digit at 15", pos: 15, allowed: "0123456789abcdef" },
            { tag: "random digit at 35", pos: 35, allowed: "0123456789abcdef" }
        ]
    }
    // Every draw has the version-4 text form; over many draws every allowed
    // character turns up at the position.
    function test_uuid_positions(row) {
        var seen = {}
        for (var i = 0; i < 2000; ++i) {
            var id = QueryJs.uuid()
            compare(id.length, 36)
            verify(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(id), id)
            var c = id.charAt(row.pos)
            verify(row.allowed.indexOf(c) >= 0, id)
            seen[c] = true
        }
        for (var k = 0; k < row.allowed.length; ++k)
            verify(seen[row.allowed.charAt(k)], "never drew " + row.allowed.charAt(k) + " at " + row.pos)
    }

    function test_uuid_unique_data() {
        return [ { tag: "1000 draws", draws: 1000 }, { tag: "10000 draws", draws: 10000 } ]
    }
    function test_uuid_unique(row) {
        var seen = {}
        for (var i = 0; i < row.draws; ++i) {
            var id = QueryJs.uuid()
            verify(!seen.hasOwnProperty(id), "drawn twice: " + id)
            seen[id] = true
        }
    }

    function test_storeQuery_order_data() {
        return [
            { tag: "one-to-one text",
              params: { charset: "utf-8", uuid: "u", msg_type: 0, atime: 1000, stime: 1, of_to: "b@d",
                        of_from: "a@d", type: "text", content: "hi", to_uid: "2", from_uid: "1", flag: 1 },
              names: ["flag", "from_uid", "to_uid", "content", "type", "of_from", "of_to",
                      "stime", "atime", "uuid", "msg_type", "charset"] },
            { tag: "voice upload: no content, no atime",
              params: { voice_time: 7, charset: "utf-8", msg_type: 1, uuid: "u", stime: 1, of_to: "r@c",
                        of_from: "a@d", type: "voice", to_uid: "r@c", from_uid: "1", flag: 3, other: "x" },
              names: ["flag", "from_uid", "to_uid", "type", "of_from", "of_to",
                      "stime", "uuid", "msg_type", "voice_time", "charset"] }
        ]
    }
    function test_storeQuery_order(row) {
        var pairs = QueryJs.storeQuery(row.params).split("&")
        var names = pairs.map(function (p) { return p.split("=")[0] })
        compare(names, row.names)
    }

    function test_storeQuery_encoding_data() {
        return [
            { tag: "ampersand", text: "a&b", encoded: "a%26b" },
            { tag: "hash", text: "a#b", encoded: "a%23b" },
            { tag: "plus", text: "1+1", encoded: "1%2B1" },
            { tag: "percent", text: "100%", encoded: "100%25" },
            { tag: "equals", text: "x=y", encoded: "x%3Dy" },
            { tag: "double quotes", text: "say \"hi\"", encoded: "say%20%22hi%22" },
            { tag: "two lines", text: "line1\nline2", encoded: "line1%0Aline2" },
            { tag: "chinese", text: "你好", encoded: "%E4%BD%A0%E5%A5%BD" },
            { tag: "question mark and slash", text: "a?b/c", encoded: "a%3Fb%2Fc" }
        ]
    }
    function test_storeQuery_encoding(row) {
        var q = QueryJs.storeQuery({ flag: 1, content: row.text, of_from: row.text, uuid: "u" })
        compare(q, "flag=1&content=" + row.encoded + "&of_from=" + row.encoded + "&uuid=u")
    }

    function test_sendMessage_storesExactly_data() {
        return [
            { tag: "separators", text: "a&b#c=d+e%f", drawUuid: false },
            { tag: "quotes", text: "he said \"yes\" and 'no'", drawUuid: false },
            { tag: "two lines", text: "first line\nsecond & #third", drawUuid: false },
            { tag: "chinese", text: "你好，明天开会＝10点", drawUuid: false },
            { tag: "uuid drawn by sendMessage", text: "no uuid given", drawUuid: true }
        ]
    }
    function test_sendMessage_storesExactly(row) {
        var r = recorder()
        var parm = { from_uid: "10001", to_uid: "10002" }
        if (!row.drawUuid)
            parm.uuid = QueryJs.uuid()
        QueryJs.sendMessage(testPortalUrl, parm, row.text, "1001", r.callback, r.callbackerror, testCase)
        tryVerify(function () { return r.ok.length + r.failed.length > 0 }, 15000)
        compare(r.failed.length, 0)
        compare(r.ok.length, 1)
        verify(r.ok[0].answer.indexOf("ok") >= 0, r.ok[0].answer)
        compare(r.ok[0].text, row.text)
        if (row.drawUuid)
            verify(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(r.ok[0].uuid))
        else
            compare(r.ok[0].uuid, parm.uuid)

        // The stored copy, newest first, read back through the history request.
        var records = fetchHistory("10001", "10002")
        verify(records.length > 0)
        var newest = records[0]
        compare(newest.uuid, r.ok[0].uuid)
        compare(String(newest.from_uid), "10001")
        compare(String(newest.to_uid), "10002")
        compare(newest.type, "text")
        compare(newest.content.replace(/\\n/g, "\n"), row.text)
    }

    function test_sendMessage_failures_data() {
        return [
            { tag: "nothing listens", url: testUnusedUrl, toUid: "10002", error: true },
            { tag: "refused by the portal: unknown receiver", url: testPortalUrl, toUid: "99999", error: false }
        ]
    }
    function test_sendMessage_failures(row) {
        var r = recorder()
        var id = QueryJs.uuid()
        QueryJs.sendMessage(row.url, { from_uid: "10001", to_uid: row.toUid, uuid: id }, "lost & found",
                            "1001", r.callback, r.callbackerror, testCase)
        tryVerify(function () { return r.ok.length + r.failed.length > 0 }, 15000)
        if (row.error) {
            compare(r.ok.length, 0)
            compare(r.failed.length, 1)
            compare(r.failed[0].text, "lost & found")
            compare(r.failed[0].uuid, id)
        } else {
            // Answered (status 200) but not accepted: the window reads "ok".
            compare(r.failed.length, 0)
            compare(r.ok.length, 1)
            verify(r.ok[0].answer.indexOf("ok") < 0, r.ok[0].answer)
        }
    }

    function test_requestusermessage_direction_data() {
        return [
            { tag: "sent by zhangwei", from: "10001", to: "10002" },
            { tag: "sent by lina", from: "10002", to: "10001" }
        ]
    }
    // Either user's request returns the record, whichever way it went.
    function test_requestusermessage_direction(row) {
        var r = recorder()
        var id = QueryJs.uuid()
        var text = "history " + id
        QueryJs.sendMessage(testPortalUrl, { from_uid: row.from, to_uid: row.to, uuid: id }, text, "1001",
                            r.callback, r.callbackerror, testCase)
        tryVerify(function () { return r.ok.length === 1 }, 15000)
        var users = [row.from, row.to]
        for (var i = 0; i < 2; ++i) {
            var records = fetchHistory(users[i], users[1 - i])
            var found = records.filter(function (rec) { return rec.uuid === id })
            compare(found.length, 1)
            compare(found[0].content, text)
            compare(String(found[0].from_uid), row.from)
        }
    }

    // A GET answered with JSON (bounded wait).
    function getJson(url) {
        var xhr = new XMLHttpRequest()
        var done = false
        xhr.onreadystatechange = function () { if (xhr.readyState === XMLHttpRequest.DONE) done = true }
        xhr.open("GET", url)
        xhr.send()
        tryVerify(function () { return done }, 15000)
        compare(xhr.status, 200)
        return JSON.parse(xhr.responseText)
    }

    // The address of zhangwei's demo room, from his conversation list.
    function demoRoom() {
        var login = getJson(testPortalUrl + "/login?loginId=&userAgent=pc&username=zhangwei&password=123456"
                            + "&clientVersion=&clientType=pc")
        verify(login.flag, JSON.stringify(login))
        var list = getJson(testPortalUrl + "/im/getImList?of_from=" + encodeURIComponent(address("10001"))
                           + "&JSESSIONID1=" + encodeURIComponent(login.msg))
        // The seeded room: other tests of this run store into rooms of their own.
        var rooms = list.filter(function (c) {
            return String(c.msg_type) === "1" && c.toUserName === "新版客户端项目组"
        })
        // The login left its cookie in this engine; end the session so that
        // later stores of the other user are not checked against it.
        verify(getJson(testPortalUrl + "/logOut?name=pemdo&userAgent=pc&JSESSIONID1="
                       + encodeURIComponent(login.msg)).flag)
        verify(rooms.length > 0, JSON.stringify(list))
        return rooms[0].to_uid
    }

    function test_requestgroupmessage_data() {
        return [
            { tag: "demo room", room: "", minimum: 3 },
            { tag: "room without messages", room: "nosuchroom@conference.im.tovrin.local", minimum: 0 }
        ]
    }
    // A room's history: every record belongs to the room asked for.
    function test_requestgroupmessage(row) {
        var room = row.room === "" ? demoRoom() : row.room
        var answers = []
        QueryJs.requestgroupmessage(testPortalUrl, address("10001"), room,
                                    function (answer) { answers.push(answer) }, testCase)
        tryVerify(function () { return answers.length === 1 }, 15000)
        var records = JSON.parse(answers[0])
        verify(Array.isArray(records))
        verify(records.length >= row.minimum, answers[0])
        if (row.minimum === 0)
            compare(records.length, 0)
        for (var i = 0; i < records.length; ++i) {
            compare(records[i].of_to, room)
            compare(String(records[i].msg_type), "1")
        }
    }
}
