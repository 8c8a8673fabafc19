import QtQuick 2.15
import QtTest 1.2
import "qrc:/resource/js/chatitem.js" as Rows

// The rows of a chat window: time headers and the same-minute rule, the
// file object and size text of a row, file names, pictures, editor scanning,
// preview sizes, and a message rendered inertly by the item.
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

    function test_sameMinuteRule() {
        var t = ms(2026, 3, 4, 12, 30, 1)
        compare(Rows.rowTime(t, []), t)
        compare(Rows.rowTime(t + 58000, [0, t]), 0)                           // 12:30:59
        compare(Rows.rowTime(t + 59000, [t]), t + 59000)                      // 12:31:00
        compare(Rows.rowTime(ms(2026, 3, 5, 12, 30, 1), [t]), ms(2026, 3, 5, 12, 30, 1))   // next day, same clock
        compare(Rows.rowTime(0, [t]), 0)
    }

    function test_sizeBytes_data() {
        return [
            { tag: "M", text: "2M", bytes: 2097152 },
            { tag: "fraction M", text: "1.9M", bytes: Math.round(1.9 * 1048576) },
            { tag: "KB", text: "120KB", bytes: 122880 },
            { tag: "bytes", text: "512B", bytes: 512 },
            { tag: "empty", text: "", bytes: 0 },
            { tag: "garbage", text: "abc", bytes: 0 }
        ]
    }
    function test_sizeBytes(row) {
        compare(Rows.sizeBytes(row.text), row.bytes)
    }

    function test_autoDownloadBoundary() {
        // A received file of exactly 2 MiB waits for the user; 1.9 MB does not.
        verify(!(Rows.sizeBytes("2M") < Rows.autoDownloadLimit))
        verify(Rows.sizeBytes("1.9M") < Rows.autoDownloadLimit)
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

    function test_isPicture_data() {
        return [
            { tag: "jpg", path: "/home/a/scan.jpg", picture: true },
            { tag: "upper case", path: "/home/a/SCAN.PNG", picture: true },
            { tag: "inside the name", path: "D:/scan.jpg.txt", picture: true },
            { tag: "document", path: "/home/a/report.pdf", picture: false },
            { tag: "no extension", path: "/home/a/README", picture: false }
        ]
    }
    function test_isPicture(row) {
        compare(Rows.isPicture(row.path), row.picture)
    }

    function test_fileObjectShapes() {
        var answer = { file_name: "a.png", file_size: "3KB", file_url: "id=7&name=a.png", sendTime: 1700000000123 }
        var record = { type: "img", time: 1700000000, file: { file_name: "b.png", file_url: "id=8&name=b.png" } }
        var envelope = { type: "img", data: answer, send_time: "1", name: "张伟", uuid: "u" }
        compare(Rows.fileObject(JSON.stringify(record)).file_name, "b.png")
        compare(Rows.fileTime(JSON.stringify(record)), "1700000000")
        compare(Rows.fileObject(JSON.stringify(envelope)).file_name, "a.png")
        compare(Rows.fileTime(JSON.stringify(envelope)), "1700000000123")
        compare(Rows.fileObject(JSON.stringify(answer)).file_url, "id=7&name=a.png")
        compare(Rows.fileObject("not json {"), {})
        compare(Rows.fileObject("[1,2]").file_name, undefined)
    }

    function test_messageMarkupIsInert() {
        var markup = Rows.messageMarkup("<img src=\"http://evil/x.png\"><b>粗</b> & http://example.com/a?b=1&c=2\n第二行")
        verify(markup.indexOf("<img") < 0)
        verify(markup.indexOf("<b>") < 0)
        verify(markup.indexOf("&lt;img src=&quot;") >= 0)
        verify(markup.indexOf("&lt;b&gt;粗&lt;/b&gt;") >= 0)
        verify(markup.indexOf("<a href=\"http://example.com/a?b=1&amp;c=2\">") >= 0)
        verify(markup.indexOf("<br>第二行") >= 0)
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
    function test_historyPreviewAndDesktopLimit() {
        compare(Rows.historyPreviewSize(100, 200), { width: 424, height: 372 })
        compare(Rows.historyPreviewSize(500, 300), { width: 540, height: 400 })
        compare(Rows.limitToDesktop({ width: 2000, height: 800 }, 1280, 700), { width: 1180, height: 600 })
    }

    function test_fileAction_data() {
        return [
            { tag: "own", mine: true, live: false, bytes: 9e9, cached: false, action: "打开文件夹" },
            { tag: "live small", mine: false, live: true, bytes: 1024, cached: false, action: "打开文件夹" },
            { tag: "live large", mine: false, live: true, bytes: 3 * 1048576, cached: false, action: "下载文件" },
            { tag: "history cached", mine: false, live: false, bytes: 10, cached: true, action: "打开文件夹" },
            { tag: "history missing", mine: false, live: false, bytes: 10, cached: false, action: "下载文件" }
        ]
    }
    function test_fileAction(row) {
        compare(Rows.fileAction(row.mine, row.live, row.bytes, row.cached), row.action)
    }

    // A hostile text is shown as what it is, inside a bubble that stays in the row.
    function test_hostileTextRendersInert() {
        var component = Qt.createComponent("qrc:/resource/chat/ChatItem.qml")
        compare(component.status, Component.Ready, component.errorString())
        var hostile = ""
        for (var i = 0; i < 40; ++i)
            hostile += "<img src=\"http://203.0.113.1/x.png\" width=\"2000\" height=\"2000\">"
        var item = createTemporaryObject(component, test, { width: 598, chatContents: hostile, chatMsgType: "0",
                                                            chatFlag: 1, chatTime: "0" })
        var text = findChild(item, "messageText")
        verify(text.getText(0, text.length).indexOf("<img src=\"http://203.0.113.1/x.png\"") === 0)
        verify(text.width <= 598 - 160)
        verify(item.height < 2000)
    }
}
