import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import "../common"

// A one-to-one conversation window.
Window {
    id: chatView
    width: 598
    height: 522
    minimumWidth: 598
    minimumHeight: 522
    flags: Qt.Window | Qt.FramelessWindowHint
    title: chatusername
    color: "#f5f7fa"

    property string jid: ""
    property string chatusername: ""
    property string userjid: ""
    property string jessonid: ""
    property string chatuserprivname: ""
    property string chatsex: "0"
    property string sex: "0"
    property string moblieNo: ""
    property string loginusername: ""
    property bool inputFocus: true
    property string strStaus: ""
    property string avatar: ""
    property int count: 0
    property string strOid: ""
    property string selfvavtar: ""
    property string strip: ""
    property int unreadCounter: 0

    signal deleteitem(string jid)
    signal appendConverList(string chatText, string chatTime, string chatuserjid, string chatType, string mystauts)

    x: (Screen.desktopAvailableWidth - width) / 2 + 20 * count
    y: (Screen.desktopAvailableHeight - height) / 2 + 60 * count

    ListModel { id: messages }

    function appendReceiveData(strMsg, who, a, b) {
        var envelope = singleChat.parseEnvelope(strMsg)
        if (!envelope.ok)
            return
        messages.append({ mine: false, text: envelope.type === "text" || envelope.type === "shaking"
                                            ? envelope.data : "[" + envelope.type + "]",
                          name: envelope.name })
        list.positionViewAtEnd()
    }

    function send() {
        var text = editor.text
        if (text.trim() === "")
            return
        var uuid = singleChat.newUuid()
        singleChat.sendMsg(0, text, singleChat.userAddress(strOid, jid), uuid, false, loginusername)
        messages.append({ mine: true, text: text, name: loginusername })
        appendConverList(text, String(Math.floor(Date.now() / 1000)), jid, "text", "")
        editor.text = ""
        list.positionViewAtEnd()
    }

    Rectangle {
        id: header
        width: parent.width
        height: 56
        color: "#2772CD"
        MouseArea {
            anchors.fill: parent
            property point pressPoint
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                chatView.x += mouse.x - pressPoint.x
                chatView.y += mouse.y - pressPoint.y
            }
        }
        Image {
            id: head
            source: chatView.avatar
            width: 40; height: 40
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            anchors.left: head.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            Text { text: chatView.chatusername; color: "white"; font.pixelSize: 15; textFormat: Text.PlainText }
            Text { text: chatView.chatuserprivname; color: "#dbe8fb"; font.pixelSize: 12; textFormat: Text.PlainText }
        }
        Row {
            anchors.right: parent.right
            anchors.top: parent.top
            ControlButton { width: 28; height: 28; normalImage: "qrc:/resource/images/login/min.png"; onClicked: chatView.showMinimized() }
            ControlButton { width: 28; height: 28; normalImage: "qrc:/resource/images/login/close.png"; onClicked: chatView.deleteitem(chatView.jid) }
        }
    }

    ListView {
        id: list
        anchors.top: header.bottom
        anchors.bottom: inputArea.top
        width: parent.width
        clip: true
        spacing: 8
        model: messages
        delegate: Item {
            width: ListView.view.width
            height: bubble.height + 8
            Rectangle {
                id: bubble
                x: mine ? parent.width - width - 12 : 12
                width: Math.min(bubbleText.implicitWidth + 20, parent.width * 0.7)
                height: bubbleText.implicitHeight + 14
                radius: 6
                color: mine ? "#9fd0ff" : "white"
                Text {
                    id: bubbleText
                    anchors.centerIn: parent
                    width: parent.width - 20
                    text: model.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
            }
        }
    }

    Rectangle {
        id: inputArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: 140
        color: "white"
        ScrollView {
            anchors.fill: parent
            anchors.bottomMargin: 40
            TextArea {
                id: editor
                objectName: "editor"
                focus: chatView.inputFocus
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.pixelSize: 13
                Keys.onReturnPressed: {
                    if (event.modifiers & Qt.ControlModifier)
                        editor.insert(editor.cursorPosition, "\n")
                    else
                        chatView.send()
                }
            }
        }
        CustomButton {
            objectName: "sendButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: 70; height: 26
            text: "发送"
            onClicked: chatView.send()
        }
    }
    Keys.onEscapePressed: chatView.visible = false
}
