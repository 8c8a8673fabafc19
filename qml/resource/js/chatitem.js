// Row bookkeeping of the chat windows: time headers, the file object of a
// row, size texts, file names, picture detection, the text of a message as
// inert markup, file addresses in the editor and preview sizes.
.pragma library

var pictureExtensions = [".jpg", ".png", ".bmp", ".pcx", ".tiff", ".gif", ".jpeg", ".tga", ".exif",
                         ".fpx", ".svg", ".psd", ".cdr", ".pcd", ".dxf", ".ufo", ".eps", ".ai",
                         ".hdri", ".raw", ".wmf", ".lic", ".fli", ".flc", ".emf"]

// Files above this size wait for "下载文件"; smaller ones download at once.
var autoDownloadLimit = 2097152

var manPicture = "qrc:/resource/images/im/chatman (2).png"
var womanPicture = "qrc:/resource/images/im/chatwoman (2).png"

function pad2(n) { return n < 10 ? "0" + n : String(n) }

// True when the two times (ms) fall in the same local minute.
function sameMinute(a, b) {
    var x = new Date(Number(a)), y = new Date(Number(b))
    return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth()
        && x.getDate() === y.getDate() && x.getHours() === y.getHours()
        && x.getMinutes() === y.getMinutes()
}

// The time a new row keeps: 0 (no header) when one of the times already in
// the window shares its minute.
function rowTime(ms, existing) {
    ms = Number(ms)
    if (!ms)
        return 0
    for (var i = 0; i < existing.length; ++i) {
        var t = Number(existing[i])
        if (t && sameMinute(t, ms))
            return 0
    }
    return ms
}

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

function parseJson(text) {
    if (typeof text === "object" && text !== null)
        return text
    try {
        var v = JSON.parse(String(text))
        return typeof v === "object" && v !== null ? v : null
    } catch (e) {
        return null
    }
}

// The file object of a row's contents: a history record's "file", a live
// envelope's or local copy's "data", or the object itself. {} when the
// contents are not a JSON object.
function fileObject(contents) {
    var o = parseJson(contents)
    if (!o)
        return {}
    if (typeof o.file === "object" && o.file !== null)
        return o.file
    if (o.data !== undefined) {
        var d = parseJson(o.data)
        if (d)
            return d
    }
    return o
}

// The time that identifies a file row: a history record's "time", else the
// upload answer's sendTime. Text, as the acknowledgement keys use it.
function fileTime(contents) {
    var o = parseJson(contents)
    if (!o)
        return ""
    if (o.time !== undefined && typeof o.file === "object")
        return String(o.time)
    var f = fileObject(o)
    return f.sendTime !== undefined ? String(f.sendTime) : ""
}

// A size text as bytes: "3.2M", "120KB", otherwise a number with a unit
// letter after it ("512B").
function sizeBytes(text) {
    var s = String(text === undefined || text === null ? "" : text).trim()
    if (s === "")
        return 0
    var n
    if (/M$/i.test(s) && !/KB$/i.test(s))
        n = parseFloat(s.slice(0, -1)) * 1048576
    else if (/KB$/i.test(s))
        n = parseFloat(s.slice(0, -2)) * 1024
    else
        n = parseFloat(s.slice(0, -1))
    return isNaN(n) ? 0 : Math.round(n)
}

// Names longer than 18 characters: first 8, ".....", last 8.
function shortName(name) {
    var s = String(name)
    var chars = Array.from ? Array.from(s) : s.split("")
    if (chars.length <= 18)
        return s
    return chars.slice(0, 8).join("") + "....." + chars.slice(chars.length - 8).join("")
}

// A path counts as a picture when one of the extensions occurs anywhere in it.
function isPicture(path) {
    var s = String(path)
    for (var i = 0; i < pictureExtensions.length; ++i) {
        var e = pictureExtensions[i]
        if (s.indexOf(e) >= 0 || s.indexOf(e.toUpperCase()) >= 0)
            return true
    }
    return false
}

// The text after the last "/" (or "\").
function fileName(path) {
    var s = String(path)
    var i = Math.max(s.lastIndexOf("/"), s.lastIndexOf("\\"))
    return i >= 0 ? s.slice(i + 1) : s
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

function escapeHtml(s) {
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                    .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
}

// A message text as markup that shows exactly the text: everything is
// escaped (tags in a message are shown, never obeyed), line breaks and
// runs of spaces are kept, and http(s) addresses become links.
function messageMarkup(text) {
    var s = String(text)
    var re = /(https?:\/\/[^\s<>"']+)/g
    var out = ""
    var last = 0
    var m
    while ((m = re.exec(s)) !== null) {
        out += escapeHtml(s.slice(last, m.index))
        var url = m[1]
        out += "<a href=\"" + escapeHtml(url) + "\">" + escapeHtml(url) + "</a>"
        last = m.index + url.length
    }
    out += escapeHtml(s.slice(last))
    return "<span style=\"white-space:pre-wrap\">" + out.replace(/\r?\n/g, "<br>") + "</span>"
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

// The same for a picture sent from the history page: height at least 372.
function historyPreviewSize(fileWidth, fileHeight) {
    var w = Number(fileWidth) || 0, h = Number(fileHeight) || 0
    return { width: w > 424 ? w + 40 : 424, height: h + 100 >= 372 ? h + 100 : 372 }
}

// The preview window's size limited to the desktop.
function limitToDesktop(size, availableWidth, availableHeight) {
    return { width: size.width > availableWidth ? availableWidth - 100 : size.width,
             height: size.height > availableHeight ? availableHeight - 100 : size.height }
}

// The action link of a file row: "打开文件夹" or "下载文件".
// mine: own row; liveFile: the window's flag "1" (its last live message was
// a file); bytes: the file's size; downloaded: a cached copy exists.
function fileAction(mine, liveFile, bytes, downloaded) {
    if (mine)
        return "打开文件夹"
    if (liveFile)
        return bytes > autoDownloadLimit ? "下载文件" : "打开文件夹"
    return downloaded ? "打开文件夹" : "下载文件"
}

// A picture address for a user: the portal's picture unless it is empty,
// "0" or "1", else the default picture by sex ("0" man).
function userPicture(avatar, sex) {
    var a = String(avatar === undefined || avatar === null ? "" : avatar)
    if (a !== "" && a !== "0" && a !== "1")
        return a
    return String(sex) === "0" ? manPicture : womanPicture
}

// The progress of a transfer as the rows keep it: sent / total cut to its
// first five characters.
function progressText(sent, total) {
    if (!Number(total))
        return "0.0"
    return String(Number(sent) / Number(total)).slice(0, 5)
}
