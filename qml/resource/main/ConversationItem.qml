import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15

// One conversation row: picture, name, last message, time and unread badge.
Rectangle {
    id: item
    height: 52
    color: area.containsMouse ? "#eef4fc" : "white"

    // From the conversation model.
    property string jid: ""
    property string name: ""
    property string summary: ""
    property string time: ""
    property string picture: ""
    property int unread: 0

    signal opened()

    Image {
        id: head
        width: 40
        height: 40
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        source: item.picture
        sourceSize: Qt.size(2 * width, 2 * height)
        fillMode: Image.PreserveAspectCrop
        // Round picture.
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: head.width; height: head.height; radius: head.width / 2 }
        }
    }
    Text {
        id: nameText
        anchors.left: head.right
        anchors.leftMargin: 10
        anchors.right: timeText.left
        anchors.rightMargin: 6
        anchors.top: parent.top
        anchors.topMargin: 8
        text: item.name
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: "#222222"
    }
    Text {
        anchors.left: nameText.left
        anchors.right: badge.left
        anchors.rightMargin: 6
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        text: item.summary.replace(/\n/g, " ")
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
        anchors.top: nameText.top
        text: item.time
        font.pixelSize: 11
        color: "#aaaaaa"
    }
    Rectangle {
        id: badge
        objectName: "badge"
        visible: item.unread > 0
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
            objectName: "badgeText"
            anchors.centerIn: parent
            text: item.unread > 99 ? "99+" : String(item.unread)
            color: "white"
            font.pixelSize: 10
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: nameText.left
        anchors.right: parent.right
        height: 1
        color: "#f0f0f0"
    }
    Menu {
        id: menu
        MenuItem { text: "打开"; onTriggered: item.opened() }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: {
            if (mouse.button === Qt.RightButton)
                menu.popup()
            else
                item.opened()
        }
    }
}
