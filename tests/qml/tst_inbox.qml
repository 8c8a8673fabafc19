import QtQuick 2.15
import QtTest 1.2

// The inbox tab, the tray's list and the badges of the main panel, all bound
// to the one inbox: what arrives shows in each, and reading it in one place
// clears it in all of them.
TestCase {
    id: test
    name: "Inbox"
    when: windowShown

    property var root: null
    property var panel: null
    property var inboxView: null
    readonly property string room: "1700000789@conference.im.tovrin.local"

    function envelope(text, name, extra) {
        var body = { type: "text", data: text, send_time: String(Math.floor(Date.now() / 1000)), name: name,
                     uuid: "i-" + Math.random() }
        if (extra)
            body.groupname = extra
        return JSON.stringify(body)
    }
    function counts(email, total) {
        return JSON.stringify({ flag: true, data: { emailCount: email, totalCount: total } })
    }

    function init() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(null)
        root.notice.visible = false
        panel = root.mainPanel
        panel.userjid = "10001"
        panel.visible = true
        portalClient.baseUrl = testPortalUrl
        conversations.setIdentity({ uid: "10001", oid: "1001", name: "张伟", picture: "", sex: "0" })
        conversationList.model.clear()
        workInbox.clearReminders()
        workInbox.setMailCount(0)
        portalCounts.reset()
        inboxView = findChild(panel, "inboxView")
        verify(inboxView)
        // Rows can be clicked once the panel has its size.
        tryVerify(function () { return panel.width > 0 && panel.height > 0 }, 5000)
    }

    function cleanup() {
        panel.destroyallobject()
        root.chatToolTip.visible = false
        root.destroy()
        root = null
        portalCounts.reset()
        wait(0)
    }

    // The rows of the inbox tab as "title|line|count", top first.
    function inboxRows() {
        var list = inboxView.list
        list.forceLayout()
        tryVerify(function () { return list.count === 0 || list.itemAtIndex(list.count - 1) !== null }, 5000)
        var out = []
        for (var i = 0; i < list.count; ++i) {
            var row = list.itemAtIndex(i)
            verify(row, "row " + i + " made")
            out.push(findChild(row, "inboxTitle").text + "|" + findChild(row, "inboxLine").text + "|"
                     + findChild(row, "inboxCount").text)
        }
        return out
    }
    // The inbox tab's row of key, shown.
    function inboxRow(key) {
        panel.showInbox()
        var list = inboxView.list
        list.forceLayout()
        var row = null
        tryVerify(function () { row = list.itemAtIndex(workInbox.keys().indexOf(key)); return row !== null }, 5000)
        return row
    }
    function trayRows() {
        var out = []
        for (var i = 0; i < root.chatToolTip.getModelCount(); ++i)
            out.push(root.chatToolTip.entryAt(i).chatJid1 + "=" + root.chatToolTip.entryAt(i).chatInfoNum1)
        return out
    }
    function listBadge(key) {
        var view = findChild(panel, "conversationView")
        view.forceLayout()
        var item = view.itemAtIndex(conversationList.model.indexOf(key))
        return item ? item.unread : -1
    }
    function inboxBadge() {
        var tab = findChild(panel, "tab" + panel.inboxTab)
        var badge = findChild(tab, "inboxBadge")
        return badge.visible ? Number(badge.children[0].text) : 0
    }

    function test_arrivalsShowEverywhere() {
        root.getchatMsg(envelope("下午开会", "李娜"), "10002")
        root.getchatMsg(envelope("收到吗\n第二行", "李娜"), "10002")
        root.getgroupMsg(envelope("我也去", "王芳", "项目组"), room + "/1001pq10003/1001pq10001@im.tovrin.local/q/x")
        portalCounts.parsedata(counts(4, 2))

        compare(inboxRows(), ["您有新的事务提醒|2 条待办|2", "您有未读邮件|4 封未读|4", "项目组|王芳: 我也去|1",
                              "李娜|收到吗 第二行|2"])
        // The tray lists what flashes: not the mail.
        compare(trayRows(), ["/sms/index?=2", room + "=1", "10002=2"])
        compare(listBadge("10002"), 2)
        compare(listBadge(room), 1)
        compare(inboxBadge(), 9)
        verify(root.flashing)
    }

    // Every place that shows a conversation reads it: the tray list, the
    // panel's list, the inbox tab, a window opened from a contact page, a
    // hidden window shown again.
    function test_readingAnywhereClearsEverywhere_data() {
        return [
            { tag: "tray list", read: function () { root.chatToolTip.itemClicked("10002", "李娜") } },
            { tag: "conversation list", read: function () { panel.openRow(conversationList.model.indexOf("10002")) } },
            { tag: "inbox tab", read: function () { mouseClick(inboxRow("10002")) } },
            { tag: "contact page", read: function () {
                panel.contactCommand("10002", JSON.stringify({ uname: "李娜", sex: "1" }), "SEND_MSG")
            } },
            { tag: "hidden window shown", read: function () {
                panel.creatObj("李娜", "", "1", "10002", "", false, "", "")
                verify(workInbox.contains("10002"))   // made hidden: still unread
                panel.setObjVisible("10002", true)
            } },
        ]
    }
    function test_readingAnywhereClearsEverywhere(data) {
        root.getchatMsg(envelope("一", "李娜"), "10002")
        root.getchatMsg(envelope("二", "李娜"), "10002")
        root.getchatMsg(envelope("在吗", "王芳"), "10003")
        panel.showInbox()
        compare(trayRows(), ["10003=1", "10002=2"])
        compare(inboxBadge(), 3)

        data.read()
        tryVerify(function () { return panel.getChatObjVisible("10002") }, 5000, "its window shows")
        compare(trayRows(), ["10003=1"])
        compare(inboxRows(), ["王芳|在吗|1"])
        compare(conversationList.model.unread("10002"), 0)
        compare(listBadge("10002"), 0)
        compare(inboxBadge(), 1)
        verify(root.flashing)                     // 10003 still waits

        root.clearPending("10003")
        compare(inboxRows(), [])
        verify(findChild(inboxView, "inboxEmpty").visible)
        verify(!root.flashing)
    }

    // Reminders and mail open their portal pages from the inbox tab and are
    // read; the top bar's buttons read them too.
    function test_portalEntriesOpenTheirPages_data() {
        return [
            { tag: "reminders from the inbox", key: "/sms/index?", page: "/sms/index?", viaBar: "" },
            { tag: "mail from the inbox", key: "/email/index?", page: "/email/index?", viaBar: "" },
            { tag: "reminders from the top bar", key: "/sms/index?", page: "/sms/index?", viaBar: "reminderButton" },
            { tag: "mail from the top bar", key: "/email/index?", page: "/email/index?", viaBar: "emailButton" },
        ]
    }
    function test_portalEntriesOpenTheirPages(data) {
        portalCounts.parsedata(counts(3, 1))
        compare(workInbox.keys().length, 2)
        var before = testDesktop.browsed().length
        if (data.viaBar !== "") {
            mouseClick(findChild(panel.topBar, data.viaBar))
        } else {
            mouseClick(inboxRow(data.key))
        }
        verify(!workInbox.contains(data.key))
        var browsed = testDesktop.browsed()
        compare(browsed.length, before + 1)
        verify(browsed[browsed.length - 1].indexOf(testPortalUrl + data.page) === 0, browsed[browsed.length - 1])
        compare(inboxRows().length, 1)
    }

    // The tray menu's entry shows the panel on its inbox tab.
    function test_trayMenuOpensTheInbox() {
        root.getchatMsg(envelope("一", "李娜"), "10002")
        root.isLoginSuccessful = true
        panel.setVisible(1)
        verify(!inboxView.visible)
        root.openInbox()
        verify(inboxView.visible)
        compare(inboxRows(), ["李娜|一|1"])
    }
}
