import QtQuick 2.15
import QtQuick.Controls 2.15

// The inbox tab: one row per source of something unread (a conversation, the
// portal's reminders, the mail), newest activity first, with who said what,
// when, and the count. Choosing a row opens it (opened); the inbox itself
// decides what is unread.
Item {
    id: view

    // The inbox (workInbox).
    property var inbox: null
    readonly property alias list: list

    signal opened(string key, string title)

    function pictureFor(kind) {
        switch (Number(kind)) {
        case 3: return "qrc:/resource/images/im/group.svg"
        case 4: return "qrc:/resource/images/im/email.svg"
        case 5: return "qrc:/resource/images/main/maintop/noticetray.svg"
        default: return "qrc:/resource/images/im/man.svg"
        }
    }
    // The second line: "who: what" in rooms, the text elsewhere.
    function lineFor(sender, text, kind) {
        var t = String(text).replace(/\n/g, " ")
        return Number(kind) === 3 && sender !== "" ? sender + ": " + t : t
    }

    Rectangle {
        anchors.fill: parent
        color: "white"
    }

    ListView {
        id: list
        objectName: "inboxList"
        anchors.fill: parent
        clip: true
        model: view.inbox
        visible: count > 0
        ScrollBar.vertical: ScrollBar { }
        delegate: Rectangle {
            id: row
            objectName: "inboxRow"
            width: ListView.view.width
            height: 52
            color: rowArea.containsMouse ? "#eef4fc" : "white"
            property string key: model.key
            Image {
                id: head
                width: 36
                height: 36
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                source: view.pictureFor(model.kind)
                sourceSize: Qt.size(36, 36)
            }
            Text {
                id: titleText
                objectName: "inboxTitle"
                anchors.left: head.right
                anchors.leftMargin: 10
                anchors.right: timeText.left
                anchors.rightMargin: 6
                anchors.top: parent.top
                anchors.topMargin: 8
                text: model.title
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.bold: model.alert
                color: "#222222"
            }
            Text {
                objectName: "inboxLine"
                anchors.left: titleText.left
                anchors.right: badge.left
                anchors.rightMargin: 6
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                text: view.lineFor(model.sender, model.text, model.kind)
                elide: Text.ElideRight
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.pixelSize: 12
                color: "#888888"
            }
            Text {
                id: timeText
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.top: titleText.top
                text: model.timeText
                font.pixelSize: 11
                color: "#aaaaaa"
            }
            Rectangle {
                id: badge
                width: Math.max(18, badgeText.implicitWidth + 8)
                height: 18
                radius: 9
                color: "#f04134"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                Text {
                    id: badgeText
                    objectName: "inboxCount"
                    anchors.centerIn: parent
                    text: model.count > 99 ? "99+" : String(model.count)
                    color: "white"
                    font.pixelSize: 10
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.left: titleText.left
                anchors.right: parent.right
                height: 1
                color: "#f0f0f0"
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: view.opened(model.key, model.title)
            }
        }
    }
    Text {
        objectName: "inboxEmpty"
        visible: !list.visible
        anchors.centerIn: parent
        text: "没有未读的消息"
        color: "#999999"
        font.pixelSize: 13
    }
}
