// The user's signature as the portal stores it: the words, "/", and the name
// of a status picture ("1.png" … "7.png", or nothing).
.pragma library

var presets = [
    { picture: "1.png", words: "认真办公中" },
    { picture: "2.png", words: "休息充电中" },
    { picture: "3.png", words: "出差办事中" },
    { picture: "4.png", words: "学习提高中" },
    { picture: "5.png", words: "生病难受中" },
    { picture: "6.png", words: "总结报告中" },
    { picture: "7.png", words: "开会中" }
]

// The text the portal stores.
function join(words, picture) {
    return words + "/" + picture
}

// The words and the picture name of a stored signature. Picture names never
// contain "/", so the words may.
function split(stored) {
    var text = String(stored)
    var at = text.lastIndexOf("/")
    if (at < 0)
        return { words: text, picture: "" }
    return { words: text.substring(0, at), picture: text.substring(at + 1) }
}

// The program's own drawing of a status picture name, "" for other names.
function iconFor(picture) {
    var match = /^([1-7])\.png$/.exec(String(picture))
    return match ? "qrc:/resource/images/main/status/" + match[1] + ".svg" : ""
}
