import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtGraphicalEffects 1.15
import FileIo 1.0
import "../common"
import "../main"
import Conversation 1.0
import "../js/chatitem.js" as Rows

// A one-to-one conversation window.
Window {
    id: chatwindow
    objectName: "chatwindow"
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
    property string groupbumenname: ""
    property int unreadCounter: 0
    property bool historyOpen: false
    // The conversation behind the window: it outlives the window.
    property Conversation conversation: null
    // Windows opened from this one; they close with it.
    property var imagePreview: null
    property var pages: []

    signal deleteitem(string userjid)
    signal appendConverList(string chatText, string chatTime, string chatuserjid, string chatType, string mystauts)
    // A text went over XMPP after the portal stored it.
    signal messageSent(string uuid)

    FileIo { id: fileIo }

    property alias editorText: editor.text
    readonly property var rowModel: conversation ? conversation.model : null

    // --- helpers the rows use ---
    function settingsObject() { return fileIo }
    function availableHeight() { return Screen.desktopAvailableHeight }
    function peerPicture() { return conversation ? conversation.peerHead : "" }

    function openWebWindow(address, title) {
        var component = Qt.createComponent("qrc:/resource/common/WebWindow.qml")
        if (component.status !== Component.Ready) {
            console.warn("WebWindow.qml:", component.errorString())
            return null
        }
        // A child of this window: it goes when the window goes.
        var w = component.createObject(chatwindow, { title: title })
        w.url = address
        var list = pages
        list.push(w)
        pages = list
        w.Component.destruction.connect(function () { forgetPage(w) })
        w.show()
        return w
    }
    function forgetPage(w) {
        var list = []
        for (var i = 0; i < pages.length; ++i)
            if (pages[i] !== w)
                list.push(pages[i])
        pages = list
    }
    function openUserDetails(uid) { return openWebWindow(conversation.userDetailsUrl(uid), "用户详情") }
    function openMail() { return openWebWindow(conversation.mailUrl(), chatusername) }
    function showNotice(title, text) {
        notice.title = title
        notice.messageText = text
        notice.visible = true
        notice.raise()
    }

    // --- entry points: the conversation does the work ---
    // An own row; iflag other than 0 adds nothing.
    function appendSendData(str, iflag, strmsgtype, chatfilepath, voicetime, uuid, callback) {
        if (Number(iflag) !== 0)
            return
        conversation.addOwnRow(String(str), strmsgtype === undefined ? "0" : String(strmsgtype),
                               chatfilepath ? String(chatfilepath) : "", voicetime ? String(voicetime) : "",
                               uuid ? String(uuid) : "", callback ? String(callback) : "")
        scrollToEnd()
    }
    // A message of the peer, as the main panel hands it over.
    function appendReceiveData(str, iflag, chatfilepath) {
        conversation.receive(String(str))
        scrollToEnd()
    }
    // One history record, inserted at the top.
    function appendMsgData(str, iflag, chatfilepath) { conversation.addRecord(str) }
    // The portal's history answer.
    function appendMessageLoginingDatacallback(str) {
        conversation.addHistory(String(str))
        scrollToEnd()
    }
    // An upload answer reported by conversation key.
    function getfileurl(msgType, iRet, strReceivedMsg, struid) {
        conversations.uploadAnswered(String(struid), Number(msgType), String(strReceivedMsg))
    }
    // Upload progress reported by conversation key.
    function sender(parm1, parm2, struid, strfilepath) {
        conversations.uploadProgress(String(struid), Number(parm1), Number(parm2))
    }
    // A finished download reported by conversation key.
    function receivefileFinished(code, filename, struid) {
        conversations.downloadFinished(Number(code), String(filename), String(struid))
    }
    // A finished screen capture, reported by conversation key, goes out as a picture.
    function endshotsreen(shotfilepath, uSerjidshot) {
        conversations.captureFinished(String(shotfilepath), String(uSerjidshot))
    }
    function scrollToEnd() { Qt.callLater(list.positionViewAtEnd) }

    // --- sending ---
    function send() {
        if (!conversation.sendText(editor.text))
            return
        editor.text = ""
        chatwindow.alert(5000)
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
    function sendWithEnter() { return fileIo.readIniFile("SendMsg", "keyboard") === "Enter" }

    // Sends one local file: as a picture when its path names one.
    // copyPicture: keep a copy of a picture in the picture cache.
    function sendPath(path, copyPicture) {
        return path !== "" && conversation.sendFile(path, copyPicture)
    }
    function localPath(url) { return conversations.localPath(String(url)) }
    function sendPictures(urls) {
        for (var i = 0; i < urls.length; ++i) {
            var p = localPath(urls[i])
            if (conversations.isPicture(p))
                sendPath(p, true)
        }
    }
    function sendFiles(urls) {
        for (var i = 0; i < urls.length; ++i) {
            var p = localPath(urls[i])
            fileIo.writeinifilepath(p)
            sendPath(p, false)
        }
    }

    // File addresses pasted or dropped into the editor are sent; what the
    // user typed stays.
    function scanEditor() {
        var taken = Rows.takeFileAddresses(editor.text)
        if (taken.addresses.length === 0)
            return 0
        editor.text = taken.rest
        editor.cursorPosition = editor.length
        var sent = 0
        for (var i = 0; i < taken.addresses.length; ++i) {
            var paths = fileIo.findfilepathUseRegExp(taken.addresses[i]).split("---")
            for (var j = 0; j < paths.length; ++j) {
                if (paths[j] !== "" && sendPath(paths[j], true))
                    ++sent
            }
        }
        return sent
    }
    function pasteAndScan() {
        editor.paste()
        return scanEditor()
    }
    function dropUrls(urls) {
        for (var i = 0; i < urls.length; ++i)
            editor.append("文件: " + String(urls[i]))
        return scanEditor()
    }

    // --- picture preview ---
    function creatImagePreviewObj(imageSource, iWidth, iHeight) {
        if (imagePreview)
            return null
        var size = Rows.limitToDesktop({ width: iWidth, height: iHeight },
                                       Screen.desktopAvailableWidth, Screen.desktopAvailableHeight)
        var component = Qt.createComponent("qrc:/resource/chat/ImagePreview.qml")
        if (component.status !== Component.Ready) {
            console.warn("ImagePreview.qml:", component.errorString())
            return null
        }
        // A child of this window; closed by its button or by the window
        // manager, it frees the slot.
        imagePreview = component.createObject(chatwindow, { imgSource: imageSource, windowWidth: size.width,
                                                            windowHeight: size.height })
        imagePreview.deleteitem.connect(closeImagePreview)
        imagePreview.closing.connect(closeImagePreview)
        imagePreview.show()
        return imagePreview
    }
    function closeImagePreview() {
        if (!imagePreview)
            return
        var p = imagePreview
        imagePreview = null
        p.destroy()
    }

    // --- shakes ---
    function sendShake() {
        conversation.sendShake()
        shake()
    }
    function shake() {
        if (shakeTimer.running)
            return
        shakeTimer.steps = 0
        shakeTimer.start()
    }
    Timer {
        id: shakeTimer
        property int steps: 0
        interval: 50
        repeat: true
        triggeredOnStart: true
        onTriggered: {
            var d = steps % 2 === 0 ? 5 : -5
            chatwindow.x += d
            chatwindow.y += d
            if (++steps >= 10)
                stop()
        }
    }

    // --- the history panel ---
    function historyAddress() { return conversation.historyPageUrl() }
    function toggleHistory() {
        if (historyOpen) {
            historyOpen = false
            width = 598
            return
        }
        historyOpen = true
        width = 898
        historyLoader.active = true
        historyLoader.item.url = historyAddress()
    }
    function historyCommand(msg1, msg2, msg3) {
        if (!conversation)
            return      // the conversation ended (signed out) before the page spoke
        if (msg3 === "SEND_IMG_URL") {
            var picture = conversation.historyPicture(String(msg1))
            if (picture.url)
                creatImagePreviewObj(picture.url, picture.width, picture.height)
        } else if (msg3 === "SEND_MESSAGE_URL") {
            conversation.historyFile(String(msg1))
        } else if (msg3 === "send_ts") {
            chatwindow.alert(Number(msg2))
        }
    }

    // The peer as the conversation knows it now.
    function takePeer() {
        chatusername = conversation.peerName
        avatar = conversation.peerPicture
        chatsex = conversation.peerSex
        groupbumenname = conversation.peerDepartment
        chatuserprivname = conversation.peerPosition
        strStaus = conversation.peerSignature
        moblieNo = conversation.peerMobile
    }

    // Activated with nothing focused (a window shown while being made): the
    // keyboard goes to the editor.
    onActiveChanged: {
        if (active && !activeFocusItem)
            editor.forceActiveFocus()
    }
    Component.onCompleted: {
        // Placed once: centred, shifted per window opened before it.
        x = (Screen.desktopAvailableWidth - 598) / 2 + 20 * count
        y = (Screen.desktopAvailableHeight - 522) / 2 + 60 * count
        conversation = conversations.conversation(jid)
        conversation.setPeer({ name: chatusername, sex: chatsex, avatar: avatar, mobile: moblieNo,
                               position: chatuserprivname, signature: strStaus })
        conversation.open()
        editor.forceActiveFocus()
    }

    Connections {
        target: chatwindow.conversation
        function onListEntry(chatText, chatTime, chatuserjid, chatType, mystauts) {
            chatwindow.appendConverList(chatText, chatTime, chatuserjid, chatType, mystauts)
        }
        function onShakeRequested() {
            if (chatwindow.visible)
                chatwindow.shake()
        }
        function onNotice(title, text) { chatwindow.showNotice(title, text) }
        function onMessageSent(uuid) { chatwindow.messageSent(uuid) }
        function onPeerChanged() { chatwindow.takePeer() }
    }

    Messagecs { id: notice }

    FileDialog {
        id: pictureDialog
        title: "发送图片"
        selectMultiple: true
        nameFilters: ["(*.jpg *.png *.bmp *.gif *.jpeg)"]
        onAccepted: chatwindow.sendPictures(fileUrls)
    }
    FileDialog {
        id: fileDialog
        title: "发送文件"
        selectMultiple: true
        folder: shortcuts.home
        onAccepted: chatwindow.sendFiles(fileUrls)
    }

    DropArea {
        anchors.fill: parent
        onDropped: {
            if (drop.hasUrls) {
                chatwindow.dropUrls(drop.urls)
                drop.acceptProposedAction()
            }
        }
    }

    // --- layout ---
    Item {
        id: conversationPane
        height: parent.height
        anchors.left: parent.left
        anchors.right: historyPanel.visible ? historyPanel.left : parent.right

        Rectangle {
            id: header
            width: parent.width
            height: 74
            color: "#2772CD"
            MouseArea {
                anchors.fill: parent
                property point pressPoint
                onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
                onPositionChanged: {
                    chatwindow.x += mouse.x - pressPoint.x
                    chatwindow.y += mouse.y - pressPoint.y
                }
            }
            Item {
                id: head
                width: 45; height: 45
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    id: headImage
                    anchors.fill: parent
                    source: chatwindow.peerPicture()
                    sourceSize: Qt.size(90, 90)
                    fillMode: Image.PreserveAspectCrop
                    visible: false
                }
                Rectangle { id: headMask; anchors.fill: parent; radius: width / 2; visible: false }
                OpacityMask { anchors.fill: parent; source: headImage; maskSource: headMask }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chatwindow.openUserDetails(chatwindow.jid)
                }
            }
            Column {
                anchors.left: head.right
                anchors.leftMargin: 12
                anchors.right: windowButtons.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    objectName: "peerName"
                    text: chatwindow.chatusername
                    color: "white"
                    font.pixelSize: 15
                    font.bold: true
                    textFormat: Text.PlainText
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: chatwindow.openUserDetails(chatwindow.jid)
                    }
                }
                Row {
                    spacing: 10
                    Text {
                        visible: chatwindow.moblieNo.trim() !== ""
                        text: "☎ " + chatwindow.moblieNo
                        color: "#dbe8fb"; font.pixelSize: 12; textFormat: Text.PlainText
                    }
                    Text { text: chatwindow.chatuserprivname; color: "#dbe8fb"; font.pixelSize: 12; textFormat: Text.PlainText }
                    Text { text: chatwindow.groupbumenname; color: "#dbe8fb"; font.pixelSize: 12; textFormat: Text.PlainText }
                }
                Row {
                    visible: chatwindow.strStaus !== ""
                    spacing: 4
                    Image {
                        property string name: chatwindow.strStaus.indexOf("/") >= 0
                                              ? chatwindow.strStaus.slice(chatwindow.strStaus.indexOf("/") + 1) : ""
                        visible: name !== "" && status === Image.Ready
                        source: name !== "" ? "qrc:/resource/images/main/common/" + name : ""
                        width: 14; height: 14
                    }
                    Text {
                        text: chatwindow.strStaus.split("/")[0]
                        color: "#eef4fd"; font.pixelSize: 12; textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, 360)
                    }
                }
            }
            Row {
                id: windowButtons
                anchors.right: parent.right
                anchors.top: parent.top
                ControlButton { width: 28; height: 28; normalImage: "qrc:/resource/images/login/min.png"; onClicked: chatwindow.showMinimized() }
                ControlButton {
                    width: 28; height: 28
                    Text { anchors.centerIn: parent; text: chatwindow.visibility === Window.Maximized ? "❐" : "□"; color: "white"; font.pixelSize: 14 }
                    onClicked: chatwindow.visibility === Window.Maximized ? chatwindow.showNormal() : chatwindow.showMaximized()
                }
                ControlButton { width: 28; height: 28; normalImage: "qrc:/resource/images/login/close.png"; onClicked: chatwindow.deleteitem(chatwindow.jid) }
            }
        }

        ListView {
            id: list
            objectName: "messageList"
            anchors.top: header.bottom
            anchors.bottom: toolbar.top
            width: parent.width
            clip: true
            model: chatwindow.rowModel
            cacheBuffer: 800
            // Every addition, the history's included, ends at the newest row.
            onCountChanged: chatwindow.scrollToEnd()
            ScrollBar.vertical: ScrollBar {}
            delegate: ChatItem {
                chatContents: model.chatcontents1
                chatHead: model.chathead1
                chatTime: String(model.chattime1)
                chatFlag: model.chatflag1
                chatMsgType: model.chatmsgtype
                chatFileData: model.chatfiledata
                bIsReceived: model.bisreceived
                chatFilePath: model.chatfilepath
                chatVoiceTime: model.chatvoicetime
                chatName: model.chatname1
                displayText: model.displayText
                textCut: model.textCut
                fileName: model.fileName
                fileSize: model.fileSize
                fileAddress: model.fileAddress
                fileTime: model.fileTime
                fileAction: model.fileAction
                fileStateText: model.fileStateText
                fileWidth: model.fileWidth
                fileHeight: model.fileHeight
                failed: model.failed
                oneselfUid: chatwindow.userjid
                otherUid: chatwindow.jid
                uuid: model.uuid
                callback: model.callback
                index: model.index
                chatWindow: chatwindow
                conversation: chatwindow.conversation
                onDelChatitem: chatwindow.conversation.removeRow(Number(index))
            }
        }

        Rectangle {
            id: toolbar
            anchors.bottom: inputArea.top
            width: parent.width
            height: 30
            color: "#eef1f5"
            Row {
                x: 8
                height: parent.height
                spacing: 4
                ToolLink { objectName: "pictureButton"; label: "图片"; tip: "发送图片"; onClicked: pictureDialog.open() }
                ToolLink { objectName: "fileButton"; label: "文件"; tip: "发送文件"; onClicked: fileDialog.open() }
                ToolLink { objectName: "mailButton"; label: "邮件"; tip: "发送邮件"; onClicked: chatwindow.openMail() }
                ToolLink { objectName: "captureButton"; label: "截图"; tip: "截图"; onClicked: screenshot.startShot(chatwindow.jid) }
                ToolLink { objectName: "shakeButton"; label: "抖动"; tip: "发送窗口抖动"; onClicked: chatwindow.sendShake() }
            }
            ToolLink {
                objectName: "historyLink"
                anchors.right: parent.right
                anchors.rightMargin: 8
                label: "消息记录"
                tip: "消息记录"
                onClicked: chatwindow.toggleHistory()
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
                    focus: chatwindow.inputFocus
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    font.pixelSize: 14
                    Keys.onReturnPressed: chatwindow.returnPressed(event)
                    Keys.onEnterPressed: chatwindow.returnPressed(event)
                    Keys.onPressed: {
                        if (event.key === Qt.Key_V && (event.modifiers & Qt.ControlModifier)) {
                            chatwindow.pasteAndScan()
                            event.accepted = true
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: editorMenu.popup()
                    }
                    Menu {
                        id: editorMenu
                        MenuItem { text: "复制"; onTriggered: editor.copy() }
                        MenuItem { text: "粘贴"; onTriggered: chatwindow.pasteAndScan() }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                spacing: 8
                CustomButton {
                    objectName: "closeButton"
                    width: 70; height: 26
                    fillColor: "#9aa5b1"
                    text: "关闭 (C)"
                    onClicked: chatwindow.deleteitem(chatwindow.jid)
                }
                Row {
                    CustomButton {
                        objectName: "sendButton"
                        width: 70; height: 26
                        text: "发送(S)"
                        onClicked: chatwindow.send()
                    }
                    CustomButton {
                        objectName: "sendKeyButton"
                        width: 18; height: 26
                        text: "▾"
                        onClicked: sendKeyMenu.popup()
                        Menu {
                            id: sendKeyMenu
                            MenuItem {
                                text: "按Ctrl+Enter键发送"
                                checkable: true
                                checked: !chatwindow.sendWithEnter()
                                onTriggered: fileIo.writeIniFile("SendMsg", "keyboard", "Ctrl+Enter")
                            }
                            MenuItem {
                                text: "按Enter键发送"
                                checkable: true
                                checked: chatwindow.sendWithEnter()
                                onTriggered: fileIo.writeIniFile("SendMsg", "keyboard", "Enter")
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: historyPanel
        objectName: "historyPanel"
        visible: chatwindow.historyOpen
        width: 300
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: "white"
        border.color: "#d7dde5"
        Text {
            id: historyTitle
            x: 10
            height: 30
            verticalAlignment: Text.AlignVCenter
            text: "消息记录"
            font.pixelSize: 13
            color: "#333333"
        }
        // The page is created the first time the panel opens.
        Loader {
            id: historyLoader
            anchors.top: historyTitle.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            active: false
            sourceComponent: PortalView {
                objectName: "historyView"
                onBridgeCommand: chatwindow.historyCommand(msg1, msg2, msg3)
            }
        }
    }

    Shortcut { sequence: "Alt+S"; onActivated: chatwindow.send() }
    Shortcut { sequence: "Alt+C"; onActivated: chatwindow.deleteitem(chatwindow.jid) }
    Shortcut { sequence: "Escape"; onActivated: chatwindow.visible = false }

    component ToolLink: Rectangle {
        property string label: ""
        property string tip: ""
        signal clicked()
        width: linkText.implicitWidth + 16
        height: 30
        color: linkArea.containsMouse ? "#dde6f1" : "transparent"
        Text {
            id: linkText
            anchors.centerIn: parent
            text: parent.label
            font.pixelSize: 13
            color: "#2c5d9e"
        }
        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.clicked()
        }
        ToolTip.visible: tip !== "" && linkArea.containsMouse
        ToolTip.delay: 600
        ToolTip.text: tip
    }
}
