// What the chat window's view decides by itself: the text of a time header,
// shortened file names, file addresses in the editor, preview sizes. What a
// row holds is decided by the conversation (MessageListModel).
.pragma library

function pad2(n) { return n < 10 ? "0" + n : String(n) }

// The header above a row: "今天 hh:mm:ss" today, else "yyyy/MM/dd/ hh:mm:ss".
// Empty for 0 or empty times.
function headerText(ms, nowMs) {
    ms = Number(ms)
    if (!ms)
        return ""
    var d = new Date(ms)
    var now = nowMs === undefined ? new Date() : new Date(Number(nowMs))
    var clock = pad2(d.getHours()) + ":" + pad2(d.getMinutes()) + ":" + pad2(d.getSeconds())
    if (d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth()
            && d.getDate() === now.getDate())
        return "今天 " + clock
    return d.getFullYear() + "/" + pad2(d.getMonth() + 1) + "/" + pad2(d.getDate()) + "/ " + clock
}

// Names longer than 18 characters: first 8, ".....", last 8.
function shortName(name) {
    var s = String(name)
    var chars = Array.from ? Array.from(s) : s.split("")
    if (chars.length <= 18)
        return s
    return chars.slice(0, 8).join("") + "....." + chars.slice(chars.length - 8).join("")
}

// The text after the last "=".
function afterLastEquals(text) {
    var s = String(text)
    return s.slice(s.lastIndexOf("=") + 1)
}

// The file name at the end of a file address ("...&name=<name>"), with the
// portal's percent-encoding undone.
function nameFromFileUrl(text) {
    var s = afterLastEquals(text)
    try {
        return decodeURIComponent(s.replace(/\+/g, " "))
    } catch (e) {
        return s
    }
}

// Splits the editor's text into the file addresses it holds and what the
// user typed. Each address runs from "file:///" to the end of its line; a
// "文件: " in front of it (how a dropped item is written) goes with it.
// Returns { addresses: [...], rest: "text without them" }.
function takeFileAddresses(text) {
    var lines = String(text).split("\n")
    var kept = []
    var addresses = []
    for (var i = 0; i < lines.length; ++i) {
        var line = lines[i]
        var at = line.indexOf("file:///")
        if (at < 0) {
            kept.push(line)
            continue
        }
        var before = line.slice(0, at)
        var found = line.slice(at).replace(/\r$/, "")
        // Several addresses on one line stay separate.
        var from = 0
        while (from < found.length) {
            var next = found.indexOf("file:///", from + 1)
            var p = found.slice(from, next < 0 ? found.length : next).replace(/[\s,]+$/, "")
            if (p !== "file:///")
                addresses.push(p)
            from = next < 0 ? found.length : next
        }
        before = before.replace(/文件: $/, "").replace(/\s+$/, "")
        if (before !== "")
            kept.push(before)
    }
    return { addresses: addresses, rest: kept.join("\n") }
}

// Size of the preview window for a picture row: width file_width + 40 above
// 424, else 424; height file_height + 100 when that is at least 372 and below
// the desktop's height, else 800.
function previewSize(fileWidth, fileHeight, availableHeight) {
    var w = Number(fileWidth) || 0, h = Number(fileHeight) || 0
    var height = h + 100
    return { width: w > 424 ? w + 40 : 424,
             height: height >= 372 && height < availableHeight ? height : 800 }
}

// The preview window's size limited to the desktop.
function limitToDesktop(size, availableWidth, availableHeight) {
    return { width: size.width > availableWidth ? availableWidth - 100 : size.width,
             height: size.height > availableHeight ? availableHeight - 100 : size.height }
}
