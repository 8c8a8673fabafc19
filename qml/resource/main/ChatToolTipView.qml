import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15

// Waiting notifications beside the tray: one entry per conversation or
// portal page, newest at the top, with its count in a red circle.
Window {
    id: view
    width: 220
    height: 35 + 50 * Math.max(1, model.count)
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool
    color: "white"
    visible: false

    signal itemClicked(string jid, string chatname)
    signal deleteAllItem()
    signal deleteOneItem(string jid)

    property int lastClicked: -1
    // More entries than this scroll inside the list.
    readonly property int maxVisibleRows: 10

    ListModel { id: model }

    function pictureFor(kind) {
        switch (Number(kind)) {
        case 1: return "qrc:/resource/images/im/woman.svg"
        case 3: return "qrc:/resource/images/im/group.svg"
        case 4: return "qrc:/resource/images/im/email.svg"
        case 5: return "qrc:/resource/images/main/maintop/noticetray.svg"
        default: return "qrc:/resource/images/im/man.svg"
        }
    }
    function indexOfJid(jid) {
        for (var i = 0; i < model.count; ++i)
            if (model.get(i).chatJid1 == jid)
                return i
        return -1
    }
    function appendData(jid, username, sex, chatNum) {
        var i = indexOfJid(jid)
        if (i >= 0) {
            model.setProperty(i, "chatInfoNum1", String(chatNum))
            return
        }
        model.insert(0, { chatJid1: String(jid), chatName1: String(username),
                          chatHead1: pictureFor(sex), chatInfoNum1: String(chatNum) })
    }
    function modifyData(jid, chatNum) {
        var i = indexOfJid(jid)
        if (i >= 0)
            model.setProperty(i, "chatInfoNum1", String(chatNum))
    }
    function removeAtIndex() {
        if (lastClicked >= 0 && lastClicked < model.count)
            model.remove(lastClicked)
        lastClicked = -1
    }
    function removeAtIndexasname(name) {
        var i = indexOfJid(name)
        if (i >= 0)
            model.remove(i)
        if (visible) {
            visible = false
            visible = true
        }
    }
    function clearAllItem() { model.clear() }
    function getModelCount() { return model.count }
    function entryAt(index) { return model.get(index) }
    // Height for n entries: capped, the rest scrolls.
    function heightFor(n) { return 35 + 50 * Math.min(n, maxVisibleRows) }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "#c9d6e8"
        z: 2
    }

    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        propagateComposedEvents: true
        onExited: if (!containsMouse) view.visible = false
    }

    ListView {
        id: list
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        clip: true
        model: model
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        delegate: Rectangle {
            width: ListView.view.width
            height: 50
            color: rowArea.containsMouse ? "#eef4fc" : "white"
            Image {
                id: head
                source: chatHead1
                width: 36
                height: 36
                sourceSize: Qt.size(36, 36)
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: chatName1
                anchors.left: head.right
                anchors.leftMargin: 10
                anchors.right: badge.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                font.pixelSize: 13
                color: "#333333"
                textFormat: Text.PlainText
            }
            Rectangle {
                id: badge
                width: Math.max(20, countText.implicitWidth + 10)
                height: 20
                radius: 10
                color: "#f04134"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: Number(chatInfoNum1) > 99 ? "99+" : chatInfoNum1
                    color: "white"
                    font.pixelSize: 11
                }
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    view.lastClicked = index
                    view.itemClicked(chatJid1, chatName1)
                }
            }
        }
    }
    Rectangle {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 35
        color: "#f5f7fa"
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "取消闪烁"
            color: "#2772CD"
            font.pixelSize: 12
            font.underline: stopArea.containsMouse
            MouseArea {
                id: stopArea
                anchors.fill: parent
                anchors.margins: -4
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: view.deleteAllItem()
            }
        }
    }
}
