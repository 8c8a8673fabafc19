import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import FileIo 1.0
import "../common"
import "../js/query.js" as Query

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
    // A text went over XMPP after the portal stored it.
    signal messageSent(string uuid)

    FileIo { id: fileIo }

    // Minutes (yyyyMMddhhmm) that already have a time header in this window.
    property var headerMinutes: ({})

    function peerAddress() { return singleChat.userAddress(strOid, jid) }
    function ownAddress() { return singleChat.userAddress(strOid, userjid) }

    // The time header of a row: shown once per minute.
    function headerTime(ms) {
        if (!ms)
            return 0
        var key = Qt.formatDateTime(new Date(ms), "yyyyMMddhhmm")
        if (headerMinutes[key])
            return 0
        headerMinutes[key] = true
        return ms
    }
    function timeText(ms) {
        var d = new Date(ms)
        var today = new Date()
        if (d.toDateString() === today.toDateString())
            return "今天 " + Qt.formatDateTime(d, "hh:mm")
        return Qt.formatDateTime(d, "yyyy-MM-dd hh:mm")
    }
    function addRow(mine, text, ms) {
        var t = headerTime(ms)
        messages.append({ mine: mine, text: text, time: t ? timeText(t) : "" })
        list.positionViewAtEnd()
    }

    // The conversation's stored history, newest first on the server.
    function loadHistory() {
        Query.requestusermessage(strip, peerAddress(), ownAddress(), appendMessageLoginingDatacallback, chatView)
    }
    function appendMessageLoginingDatacallback(str) {
        var records
        try { records = JSON.parse(str) } catch (e) { return }
        if (!Array.isArray(records))
            return
        messages.clear()
        headerMinutes = {}
        for (var i = records.length - 1; i >= 0; --i) {
            var r = records[i]
            var text = r.type === "text" ? String(r.content).replace(/\\n/g, "\n") : "[" + r.type + "]"
            addRow(String(r.from_uid) === String(userjid), text, Number(r.time) * 1000)
        }
    }

    Component.onCompleted: {
        Query.setTimeoutOwner(chatView)
        if (strip !== "")
            loadHistory()
    }

    x: (Screen.desktopAvailableWidth - width) / 2 + 20 * count
    y: (Screen.desktopAvailableHeight - height) / 2 + 60 * count

    ListModel { id: messages }

    function appendReceiveData(strMsg, who, a, b) {
        var envelope = singleChat.parseEnvelope(strMsg)
        if (!envelope.ok)
            return
        var data = envelope.data
        var time = data && data.sendTime ? Number(data.sendTime) : 0
        addRow(false, envelope.type === "text" || envelope.type === "shaking" ? String(data)
                                                                             : "[" + envelope.type + "]", time)
    }

    // Stores the text on the portal first; only an accepted store goes over XMPP.
    function send() {
        var text = editor.text
        if (text === "")
            return
        var uuid = Query.uuid()
        var now = Math.floor(Date.now() / 1000)
        appendConverList(text, String(now), jid, "text", strStaus)
        Query.sendMessage(strip, { from_uid: userjid, to_uid: jid, uuid: uuid, stime: now,
                                   of_from: ownAddress(), of_to: peerAddress() },
                          text, strOid,
                          function (answer, sent, id) {
                              if (answer.indexOf("ok") >= 0) {
                                  addRow(true, sent, Date.now())
                                  singleChat.sendMsg(0, sent, peerAddress(), id, false, loginusername)
                                  messageSent(id)
                              } else {
                                  addRow(true, sent + "----" + "发送失败", Date.now())
                              }
                          },
                          function (sent, id) { addRow(true, sent + "----发送失败", Date.now()) },
                          chatView)
        editor.text = ""
    }

    // Return sends with the "Enter" setting, Ctrl+Return with any other;
    // the other one inserts a line break.
    function returnPressed(event) {
        var ctrl = (event.modifiers & Qt.ControlModifier) !== 0
        if (ctrl === !sendWithEnter())
            send()
        else
            editor.insert(editor.cursorPosition, "\n")
        event.accepted = true
    }
    property alias editorText: editor.text

    function sendWithEnter() { return fileIo.readIniFile("SendMsg", "keyboard") === "Enter" }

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
        objectName: "messageList"
        anchors.top: header.bottom
        anchors.bottom: inputArea.top
        width: parent.width
        clip: true
        spacing: 8
        model: messages
        delegate: Item {
            width: ListView.view.width
            height: bubble.height + 8 + (timeLabel.visible ? timeLabel.height + 4 : 0)
            Text {
                id: timeLabel
                visible: model.time !== ""
                text: model.time
                color: "#999999"
                font.pixelSize: 11
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Rectangle {
                id: bubble
                y: timeLabel.visible ? timeLabel.height + 4 : 0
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
                Keys.onReturnPressed: chatView.returnPressed(event)
                Keys.onEnterPressed: chatView.returnPressed(event)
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
    Shortcut { sequence: "Alt+S"; onActivated: chatView.send() }
    Shortcut { sequence: "Alt+C"; onActivated: chatView.deleteitem(chatView.jid) }
    Shortcut { sequence: "Escape"; onActivated: chatView.visible = false }
}
