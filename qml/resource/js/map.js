// An ordered list of key/value pairs. Keys compare loosely (107 == "107"),
// lookups scan in order; put() appends, so the most recent key is last.
.pragma library

function Map() {
    this.elements = []
}

Map.prototype.size = function () { return this.elements.length }
Map.prototype.isEmpty = function () { return this.elements.length === 0 }
Map.prototype.clear = function () { this.elements = [] }

Map.prototype.indexOf = function (key) {
    for (var i = 0; i < this.elements.length; ++i) {
        // Loose on purpose: conversation keys arrive as numbers and as text.
        if (this.elements[i].key == key)
            return i
    }
    return -1
}

Map.prototype.put = function (key, value) {
    this.elements.push({ key: key, value: value })
}

Map.prototype.get = function (key) {
    var i = this.indexOf(key)
    return i < 0 ? null : this.elements[i].value
}

Map.prototype.remove = function (key) {
    var i = this.indexOf(key)
    if (i < 0)
        return false
    this.elements.splice(i, 1)
    return true
}

Map.prototype.containsKey = function (key) { return this.indexOf(key) >= 0 }

Map.prototype.keys = function () {
    var out = []
    for (var i = 0; i < this.elements.length; ++i)
        out.push(this.elements[i].key)
    return out
}

// Unread bookkeeping: a new key gets 1, a known key its count plus one and
// moves to the end (the most recent conversation). Returns the new count.
function countUnread(map, key) {
    var count = 1
    if (map.containsKey(key)) {
        count = parseInt(map.get(key), 10) + 1
        map.remove(key)
        map.put(key, String(count))
    } else {
        map.put(key, 1)
    }
    return count
}
