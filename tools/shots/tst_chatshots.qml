import QtQuick 2.15
import QtTest 1.2

// Pictures of the chat window for the README, taken with the test runner:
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
}
