import QtQuick 2.15
import QtTest 1.2

// Pictures of the chat and room windows for the README, taken with the test runner:
//   QUAVEL_SHOT_DIR=<folder> tests/tst_qml -input tools/shots/tst_chatshots.qml
// The demo portal's seeded history between 张伟 and 李娜 gives text, file and
// picture rows; a voice clip and a failed send are added.
TestCase {
    id: test
    name: "ChatShots"
    when: windowShown

    function test_conversation() {
        if (testShotDir === "")
            skip("QUAVEL_SHOT_DIR is not set")
        portalClient.baseUrl = testPortalUrl
        portalClient.fileBaseUrl = testPortalUrl
        conversations.setIdentity({ uid: "10001", oid: "1001", name: "张伟", picture: "", sex: "0" })
        var component = Qt.createComponent("qrc:/resource/chat/ChatView.qml")
        compare(component.status, Component.Ready, component.errorString())
        var view = component.createObject(null, { jid: "10002", userjid: "10001", strOid: "1001",
                                                  loginusername: "张伟",
                                                  chatusername: "李娜", chatsex: "1", chatuserprivname: "市场部经理", moblieNo: "13800000002",
                                                  strStaus: "今天在客户现场/" })
        view.x = 40
        view.y = 40
        view.height = 820
        view.show()
        tryVerify(function () { return view.rowModel.count >= 4 }, 10000)
        view.appendReceiveData(JSON.stringify({
            type: "voice", send_time: String(Math.floor(Date.now() / 1000)), name: "李娜", uuid: "v1",
            data: { data: { file_url: "id=1&name=clip.amr", voice_time: "7" }, sendTime: Date.now() } }), 1, "")
        view.appendSendData("下午三点的会议改到四点，收到请回复 <b>不是粗体</b>", 0, "0", "", "", "", "")
        view.appendSendData("周报已发到邮箱----发送失败", 0, "0", "", "", "", "")
        wait(2500)
        grabImage(view.contentItem).save(testShotDir + "/chat-window.png")
        findChild(view.contentItem, "messageList").positionViewAtBeginning()
        wait(1500)
        grabImage(view.contentItem).save(testShotDir + "/chat-window-top.png")
        view.toggleHistory()
        // The page reads the signed-in user from the portal's cookie.
        var page = findChild(view.contentItem, "historyView")
        page.url = testPortalUrl + "/tovrin/login?company=1001&USERNAME=zhangwei&PASSWORD=123456"
        tryVerify(function () { return page.title === "演示科技协同办公平台" && !page.loading }, 10000)
        page.url = view.historyAddress()
        tryVerify(function () { return page.title === "与李娜的消息记录" && !page.loading }, 10000)
        wait(1500)
        grabImage(view.contentItem).save(testShotDir + "/chat-history.png")
        view.destroy()
        conversations.clear()
    }

    function getJson(url) {
        var xhr = new XMLHttpRequest()
        var done = false
        xhr.onreadystatechange = function () { if (xhr.readyState === XMLHttpRequest.DONE) done = true }
        xhr.open("GET", url)
        xhr.send()
        tryVerify(function () { return done }, 10000)
        return JSON.parse(xhr.responseText)
    }

    // The demo room's window: its stored history with the senders' names, a
    // message that arrives while it is open, and the member page beside it.
    function test_room() {
        if (testShotDir === "")
            skip("QUAVEL_SHOT_DIR is not set")
        portalClient.baseUrl = testPortalUrl
        portalClient.fileBaseUrl = testPortalUrl
        conversations.setIdentity({ uid: "10001", oid: "1001", name: "张伟", picture: "", sex: "0" })
        var login = getJson(testPortalUrl + "/login?loginId=&userAgent=pc&username=zhangwei&password=123456"
                            + "&clientVersion=&clientType=pc")
        var list = getJson(testPortalUrl + "/im/getImList?of_from=" + encodeURIComponent("1001pq10001@im.tovrin.local")
                           + "&JSESSIONID1=" + encodeURIComponent(login.msg))
        var rooms = list.filter(function (c) { return String(c.msg_type) === "1" })
        verify(rooms.length > 0, JSON.stringify(list))
        var room = rooms[0].to_uid
        var component = Qt.createComponent("qrc:/resource/chat/GroupChatView.qml")
        compare(component.status, Component.Ready, component.errorString())
        var view = component.createObject(null, { roomId: room, groupId: room, jid: room, oneselfJid: "10001",
                                                  oneselfName: "张伟", groupName: rooms[0].toUserName,
                                                  strOid: "1001", avatar: "qrc:/resource/images/im/group.svg" })
        view.x = 40
        view.y = 40
        view.height = 640
        view.show()
        tryVerify(function () { return view.rowModel.count >= 3 }, 10000)
        view.appendReceiveData(JSON.stringify({
            type: "text", data: "评审材料放在共享盘了，大家会前看一下。", send_time: String(Math.floor(Date.now() / 1000)),
            uuid: "shot-r1", name: "李娜", groupname: rooms[0].toUserName }), 1, "")
        // The member page reads the signed-in user from the portal's cookie.
        var members = findChild(view.contentItem, "memberView")
        members.url = testPortalUrl + "/tovrin/login?company=1001&USERNAME=zhangwei&PASSWORD=123456"
        tryVerify(function () { return members.title === "演示科技协同办公平台" && !members.loading }, 10000)
        view.reloadMembers()
        tryVerify(function () { return !members.loading && String(members.url).indexOf("groupChat") >= 0 }, 10000)
        wait(2000)
        grabImage(view.contentItem).save(testShotDir + "/group-window.png")
        view.destroy()
        conversations.clear()
    }
}
