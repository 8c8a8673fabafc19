import QtQuick 2.15
import QtTest 1.2
import "qrc:/resource/js/chatitem.js" as Rows

// What the chat window's view decides itself: time headers, shortened file
// names, editor scanning, preview sizes; and rows rendered by the item:
// hostile texts inertly, long texts cut.
TestCase {
    id: test
    name: "ChatItem"
    when: windowShown

    function ms(y, mo, d, h, mi, s) { return new Date(y, mo - 1, d, h, mi, s).getTime() }

    function test_headerText_data() {
        var now = ms(2026, 12, 13, 10, 0, 0)
        return [
            { tag: "no time", time: 0, now: now, text: "" },
            { tag: "empty", time: "", now: now, text: "" },
            { tag: "today", time: ms(2026, 12, 13, 0, 0, 5), now: now, text: "今天 00:00:05" },
            { tag: "yesterday 23:59", time: ms(2026, 12, 12, 23, 59, 59), now: now, text: "2026/12/12/ 23:59:59" },
            { tag: "same day last year", time: ms(2025, 12, 13, 9, 1, 2), now: now, text: "2025/12/13/ 09:01:02" }
        ]
    }
    function test_headerText(row) {
        compare(Rows.headerText(row.time, row.now), row.text)
    }

    function test_shortName_data() {
        return [
            { tag: "short", name: "report.pdf", shown: "report.pdf" },
            { tag: "18 characters", name: "abcdefghijklmn.txt", shown: "abcdefghijklmn.txt" },
            { tag: "long Chinese", name: "季度报告_最终版_修订稿_第三版.xlsx", shown: "季度报告_最终版.....第三版.xlsx" }
        ]
    }
    function test_shortName(row) {
        compare(Rows.shortName(row.name), row.shown)
    }

    function test_takeFileAddresses_data() {
        return [
            { tag: "two pasted files", text: "file:///tmp/a.png\nfile:///tmp/b.txt",
              addresses: ["file:///tmp/a.png", "file:///tmp/b.txt"], rest: "" },
            { tag: "typed text stays", text: "请看附件\nfile:///tmp/a.png\n谢谢",
              addresses: ["file:///tmp/a.png"], rest: "请看附件\n谢谢" },
            { tag: "dropped item", text: "你好\n文件: file:///tmp/%E6%8A%A5.pdf",
              addresses: ["file:///tmp/%E6%8A%A5.pdf"], rest: "你好" },
            { tag: "text before on the same line", text: "见 file:///tmp/a.png,",
              addresses: ["file:///tmp/a.png"], rest: "见" },
            { tag: "crlf list", text: "file:///tmp/a.png\r\nfile:///tmp/b.png\r\n",
              addresses: ["file:///tmp/a.png", "file:///tmp/b.png"], rest: "" },
            { tag: "no files", text: "just text", addresses: [], rest: "just text" }
        ]
    }
    function test_takeFileAddresses(row) {
        var taken = Rows.takeFileAddresses(row.text)
        compare(taken.addresses, row.addresses)
        compare(taken.rest, row.rest)
    }

    function test_previewSize_data() {
        return [
            { tag: "300 high", w: 100, h: 300, avail: 1000, width: 424, height: 400 },
            { tag: "200 high", w: 100, h: 200, avail: 1000, width: 424, height: 800 },
            { tag: "wide", w: 600, h: 400, avail: 1000, width: 640, height: 500 },
            { tag: "taller than the desktop", w: 100, h: 950, avail: 1000, width: 424, height: 800 }
        ]
    }
    function test_previewSize(row) {
        compare(Rows.previewSize(row.w, row.h, row.avail), { width: row.width, height: row.height })
    }
    function test_desktopLimit() {
        compare(Rows.limitToDesktop({ width: 2000, height: 800 }, 1280, 700), { width: 1180, height: 600 })
        compare(Rows.limitToDesktop({ width: 600, height: 500 }, 1280, 700), { width: 600, height: 500 })
    }

    // The row of a received text as the conversation makes it.
    function receivedRow(key, text) {
        var c = conversations.conversation(key)
        c.receive(JSON.stringify({ type: "text", data: text, send_time: "1", name: "李娜", uuid: "u-" + key }))
        return c.model.get(c.model.count - 1)
    }
    function itemFor(row, key) {
        var component = Qt.createComponent("qrc:/resource/chat/ChatItem.qml")
        compare(component.status, Component.Ready, component.errorString())
        return createTemporaryObject(component, test, {
            width: 598, chatContents: row.chatcontents1, chatMsgType: row.chatmsgtype, chatFlag: row.chatflag1,
            chatTime: String(row.chattime1), displayText: row.displayText, textCut: row.textCut, index: 0,
            conversation: conversations.conversation(key) })
    }
    function cleanupTestCase() { conversations.clear() }

    // A hostile text is shown as what it is, inside a bubble that stays in the row.
    function test_hostileTextRendersInert() {
        var hostile = ""
        for (var i = 0; i < 40; ++i)
            hostile += "<img src=\"http://203.0.113.1/x.png\" width=\"2000\" height=\"2000\">"
        var item = itemFor(receivedRow("item-hostile", hostile), "item-hostile")
        var text = findChild(item, "messageText")
        verify(text.getText(0, text.length).indexOf("<img src=\"http://203.0.113.1/x.png\"") === 0)
        verify(text.width <= 598 - 160)
        verify(item.height < 2000)
        verify(!findChild(item, "cutLinks").visible)
    }

    // A long text shows its beginning; the row stays small whatever the
    // text, and the conversation keeps the whole of it.
    function test_longTextIsShownCut_data() {
        var line = "长消息的一行，0123456789 abcdefghij ABCDEFGHIJ 长消息的一行。"
        var oneLine = "", manyLines = ""
        while (oneLine.length < 1000000)
            oneLine += line
        for (var i = 0; i < 20000; ++i)
            manyLines += "第" + i + "行\n"
        return [
            { tag: "1 MB on one line", text: oneLine },
            { tag: "20000 short lines", text: manyLines }
        ]
    }
    function test_longTextIsShownCut(row) {
        var key = "item-long-" + row.tag.length
        var data = receivedRow(key, row.text)
        verify(data.textCut)
        verify(data.displayText.length < 20000)
        compare(conversations.conversation(key).fullText(conversations.conversation(key).model.count - 1), row.text)
        var item = itemFor(data, key)
        verify(item.height < 2500)
        var text = findChild(item, "messageText")
        verify(text.length < 5000)
    }
}
