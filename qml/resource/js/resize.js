// Geometry of a window resized from one of its zones, numbered like a keypad
// from the top left (5 is the centre, which moves the window).
.pragma library

// rect: {x, y, width, height}; dx, dy: pointer movement since the press.
// Never below the minimum size; at the minimum a left or top drag keeps the
// opposite edge where it was.
function resized(rect, zone, dx, dy, minWidth, minHeight) {
    var r = { x: rect.x, y: rect.y, width: rect.width, height: rect.height }
    var left = zone === 1 || zone === 4 || zone === 7
    var right = zone === 3 || zone === 6 || zone === 9
    var top = zone === 1 || zone === 2 || zone === 3
    var bottom = zone === 7 || zone === 8 || zone === 9
    if (zone === 5) {
        r.x += dx
        r.y += dy
        return r
    }
    if (right)
        r.width = Math.max(minWidth, rect.width + dx)
    if (bottom)
        r.height = Math.max(minHeight, rect.height + dy)
    if (left) {
        r.width = Math.max(minWidth, rect.width - dx)
        r.x = rect.x + rect.width - r.width
    }
    if (top) {
        r.height = Math.max(minHeight, rect.height - dy)
        r.y = rect.y + rect.height - r.height
    }
    return r
}

// The zone of a point inside an item of the given size with a border width.
function zoneAt(px, py, width, height, border) {
    var col = px < border ? 0 : (px >= width - border ? 2 : 1)
    var row = py < border ? 0 : (py >= height - border ? 2 : 1)
    return row * 3 + col + 1
}
