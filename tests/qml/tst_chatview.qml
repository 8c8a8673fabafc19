import QtQuick 2.15
import QtTest 1.2
import FileIo 1.0

// The chat window against the demo portal: a text is stored first and goes
// over XMPP only when the portal accepted it; refusals and failures give a
// failure row; history reloads from the portal; the send key setting.
TestCase {
    id: test
    name: "ChatView"
    when: windowShown

    FileIo { id: fileIo }
    property var view: null

    function open(strip, peer) {
        var component = Qt.createComponent("qrc:/resource/chat/ChatView.qml")
        compare(component.status, Component.Ready, component.errorString())
        view = component.createObject(null, { jid: peer, userjid: "10001", strOid: "1001", strip: strip,
                                              loginusername: "张伟", chatusername: "李娜" })
        view.show()
        return createTemporaryObject(sentSpy, test)
    }

    Component {
        id: sentSpy
        SignalSpy { signalName: "messageSent" }
    }

    function cleanup() {
        if (view) {
            view.destroy()
            view = null
        }
        fileIo.writeIniFile("SendMsg", "keyboard", "")
    }

    function rows() {
        var out = []
        var list = findChild(view.contentItem, "messageList")
        for (var i = 0; i < list.model.count; ++i)
            out.push(list.model.get(i).text)
        return out
    }

    function test_storedThenSent() {
        var spy = open(testPortalUrl, "10002")
        spy.target = view
        var text = "A & B # 1+1=2 \"引号\"\n第二行 " + Math.random()
        view.editorText = text
        view.send()
        compare(view.editorText, "")          // cleared at once
        tryCompare(spy, "count", 1, 10000)
        compare(rows()[rows().length - 1], text)
        // The portal holds exactly that text: a new window shows it from the history.
        view.destroy()
        open(testPortalUrl, "10002")
        tryVerify(function () { return rows().indexOf(text) >= 0 }, 10000)
    }

    function test_refusedStoreIsAFailureRow() {
        var spy = open(testPortalUrl, "99999")     // no such colleague: the portal refuses
        spy.target = view
        view.editorText = "不会发出"
        view.send()
        tryVerify(function () { return rows().indexOf("不会发出----发送失败") >= 0 }, 10000)
        compare(spy.count, 0)
    }

    function test_unreachablePortalIsAFailureRow() {
        var spy = open(testUnusedUrl, "10002")
        spy.target = view
        view.editorText = "网络不通"
        view.send()
        tryVerify(function () { return rows().indexOf("网络不通----发送失败") >= 0 }, 10000)
        compare(spy.count, 0)
    }

    function test_sendKeySetting_data() {
        return [
            { tag: "Enter sends", setting: "Enter", modifiers: Qt.NoModifier, sends: true },
            { tag: "Enter, Ctrl+Return breaks the line", setting: "Enter", modifiers: Qt.ControlModifier, sends: false },
            { tag: "Ctrl+Enter sends", setting: "Ctrl+Enter", modifiers: Qt.ControlModifier, sends: true },
            { tag: "Ctrl+Enter, Return breaks the line", setting: "Ctrl+Enter", modifiers: Qt.NoModifier, sends: false }
        ]
    }
    function test_sendKeySetting(row) {
        fileIo.writeIniFile("SendMsg", "keyboard", row.setting)
        open(testUnusedUrl, "10002")
        var editor = findChild(view.contentItem, "editor")
        view.editorText = "abc"
        editor.cursorPosition = 3
        // What the editor's Return handler receives (the window is not the test's).
        var event = { modifiers: row.modifiers, accepted: false }
        view.returnPressed(event)
        verify(event.accepted)
        if (row.sends) {
            compare(view.editorText, "")
        } else {
            compare(view.editorText, "abc\n")
        }
    }

    function test_receivedRowsAreInert() {
        open(testUnusedUrl, "10002")
        view.appendReceiveData(JSON.stringify({ type: "text", data: "<img src=\"http://x/y.png\"><b>粗</b>",
                                                send_time: "1", name: "李娜", uuid: "u1" }), 1, "", "")
        compare(rows()[0], "<img src=\"http://x/y.png\"><b>粗</b>")
        var list = findChild(view.contentItem, "messageList")
        verify(list.count === 1)
    }
}
