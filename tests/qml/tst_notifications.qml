import QtQuick 2.15
import QtTest 1.2
import FileIo 1.0

// Desktop notifications from the root window, against the test's notification
// service on the session bus: what a message and a reminder show, a click that
// opens the conversation, reading that closes it, the setting, and a desktop
// without the service.
TestCase {
    id: test
    name: "DesktopNotifications"
    when: windowShown

    FileIo { id: fileIo }
    SignalSpy { id: notified; target: testNotifications; signalName: "notified" }
    SignalSpy { id: closing; target: testNotifications; signalName: "closeRequested" }

    property var root: null

    function envelope(type, data, name) {
        return JSON.stringify({ type: type, data: data, send_time: "1700000000", name: name,
                                uuid: "u-" + Math.random() })
    }

    function lastCall() { return testNotifications.call(testNotifications.callCount() - 1) }

    function init() {
        if (!testNotifications.running())
            skip("no session bus: scripts/test runs this with one")
        fileIo.writeIniFile("notify", "desktop", "")
        fileIo.writeIniFile("login", "autologin", "0")
        testNotifications.clear()
        notified.clear()
        closing.clear()
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(null)
        verify(root !== null)
        root.notice.visible = false
        // Nothing unread from an earlier test.
        conversationList.model.clear()
        workInbox.clearReminders()
        workInbox.setMailCount(0)
        testNotifications.clear()
        notified.clear()
        closing.clear()
    }

    function cleanup() {
        testNotifications.start()
        if (root) {
            root.mainPanel.destroyallobject()
            root.chatToolTip.visible = false
            root.destroy()
            root = null
        }
        conversations.clear()
        fileIo.writeIniFile("notify", "desktop", "")
        wait(0)
    }

    // The sender and the text, as plain text (the service reads markup in the
    // body); a picture as the list shows it; a click opens the conversation as
    // its row in the tray list would, and the notification goes with the row.
    function test_messageShowsAndClickOpens_data() {
        return [
            { tag: "text with markup", type: "text", data: "<b>看</b> & <a href='x'>回复</a>",
              body: "&lt;b&gt;看&lt;/b&gt; &amp; &lt;a href='x'&gt;回复&lt;/a&gt;" },
            { tag: "picture", type: "img", data: { file_name: "a.png" }, body: "[图片]" }
        ]
    }
    function test_messageShowsAndClickOpens(row) {
        root.getchatMsg(envelope(row.type, row.data, "张伟"), "10001")
        notified.wait(5000)
        var shown = lastCall()
        compare(shown.summary, "张伟")
        compare(shown.body, row.body)
        verify(shown.actions.indexOf("default") >= 0)
        verify(root.flashing)                      // beside the tray flash

        testNotifications.click(shown.id)
        tryVerify(function () { return root.mainPanel.getChatObjVisible("10001") }, 5000)
        compare(root.chatToolTip.getModelCount(), 0)
        verify(!root.flashing)
        tryCompare(closing, "count", 1, 5000)
        compare(testNotifications.closedIds(), [shown.id])
    }

    // A second message of the conversation replaces its notification; a room
    // has its own, titled with the room and naming who spoke.
    function test_replacesPerConversation() {
        root.getchatMsg(envelope("text", "一", "张伟"), "10001")
        tryCompare(notified, "count", 1, 5000)
        var first = lastCall().id
        root.getchatMsg(envelope("text", "二", "张伟"), "10001")
        tryCompare(notified, "count", 2, 5000)
        compare(lastCall().replacesId, first)
        compare(lastCall().body, "二")

        talkRoomIntface._sig_appendGroudMsg(JSON.stringify({ type: "text", data: "开会", send_time: "1",
                                                              name: "李娜", groupname: "项目组", uuid: "g1" }),
                                             "1700000000@conference.im.tovrin.local/x/y/z")
        tryCompare(notified, "count", 3, 5000)
        compare(lastCall().replacesId, 0)
        compare(lastCall().summary, "项目组")
        compare(lastCall().body, "李娜: 开会")
    }

    // Reading the conversation (its window opened from the main panel)
    // closes the notification; so does emptying the tray list.
    function test_readingCloses() {
        root.getchatMsg(envelope("text", "a", "张伟"), "10001")
        root.getchatMsg(envelope("text", "b", "李娜"), "10002")
        tryCompare(notified, "count", 2, 5000)
        var ids = [testNotifications.call(0).id, testNotifications.call(1).id]
        root.mainPanel.pendingOpened("10001")
        tryCompare(closing, "count", 1, 5000)
        compare(testNotifications.closedIds(), [ids[0]])
        root.chatToolTip.deleteAllItem()
        tryCompare(closing, "count", 2, 5000)
        compare(testNotifications.closedIds(), ids)
    }

    // A reminder that alerts shows one too; a click opens the reminders page.
    function test_reminder() {
        portalCounts.reset()
        portalClient.baseUrl = testPortalUrl
        portalCounts.parsedata(JSON.stringify({ flag: true, data: { emailCount: 0, totalCount: 4 } }))
        notified.wait(5000)
        compare(lastCall().summary, "您有新的事务提醒")
        verify(lastCall().body.indexOf("4") >= 0)
        var before = testDesktop.browsed().length
        testNotifications.click(lastCall().id)
        tryCompare(root.chatToolTip, "visible", false)
        tryVerify(function () { return testDesktop.browsed().length === before + 1 }, 5000)
        verify(testDesktop.browsed()[before].indexOf(testPortalUrl + "/sms/index?") === 0)
        compare(root.chatToolTip.getModelCount(), 0)
        portalCounts.reset()
    }

    // Turned off in the settings: the tray still flashes, nothing is shown.
    function test_settingOff() {
        fileIo.writeIniFile("notify", "desktop", "0")
        root.getchatMsg(envelope("text", "a", "张伟"), "10001")
        verify(root.flashing)
        // Turned on again, the next message is the first one shown.
        fileIo.writeIniFile("notify", "desktop", "1")
        root.getchatMsg(envelope("text", "b", "李娜"), "10002")
        notified.wait(5000)
        compare(testNotifications.callCount(), 1)
        compare(lastCall().summary, "李娜")
    }

    // No notification service on the bus: the message is counted and the
    // tray flashes as before.
    function test_withoutService() {
        testNotifications.stop()
        root.getchatMsg(envelope("text", "a", "张伟"), "10001")
        verify(root.flashing)
        compare(root.chatToolTip.getModelCount(), 1)
        root.clearPending("10001")
        verify(!root.flashing)
        compare(testNotifications.callCount(), 0)
    }
}
