import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtGraphicalEffects 1.15
import FileIo 1.0
import "../common"
import "../main"
import "../js/query.js" as Query
import "../js/login.js" as LoginJs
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
    // Size of the last received file, in bytes.
    property real iReceived: 0
    property bool isReceivedAll: false
    // "1" while the last live message of the peer was a file.
    property string liveFileFlag: "0"
    // Counts finished downloads, so that rows look for their files again.
    property int downloadGeneration: 0
    property bool historyOpen: false
    property var imagePreview: null

    signal deleteitem(string userjid)
    signal appendConverList(string chatText, string chatTime, string chatuserjid, string chatType, string mystauts)
    // A text went over XMPP after the portal stored it.
    signal messageSent(string uuid)

    FileIo { id: fileIo }
    ListModel { id: messages }

    property alias editorText: editor.text
    property alias rowModel: messages


    // --- helpers the rows use ---
    function settingsObject() { return fileIo }
    function availableHeight() { return Screen.desktopAvailableHeight }
    // The portal address of the settings' login entry; the window's own
    // address when the settings have none (a first run).
    function portalBase() {
        var base = fileIo.getLoginAddress()
        return base !== "" ? base : strip
    }
    function peerAddress() { return singleChat.userAddress(strOid, jid) }
    function ownAddress() { return singleChat.userAddress(strOid, userjid) }
    function peerPicture() { return Rows.userPicture(avatar, chatsex) }
    function ownPicture() { return Rows.userPicture(selfvavtar, sex) }

    // The portal address as the settings name it now.
    function refreshAddress() {
        var chosen = LoginJs.chooseAddress(fileIo.readIniFile, strip)
        if (chosen !== "")
            strip = chosen
    }

    function openWebWindow(address, title) {
        var component = Qt.createComponent("qrc:/resource/common/WebWindow.qml")
        if (component.status !== Component.Ready) {
            console.warn("WebWindow.qml:", component.errorString())
            return null
        }
        var w = component.createObject(null, { title: title })
        w.url = address
        w.show()
        return w
    }
    function openUserDetails(uid) {
        refreshAddress()
        return openWebWindow(strip + "/sys/userDetails?uid=" + encodeURIComponent(uid) + "&lang=zh_CN", "用户详情")
    }
    function openMail() {
        refreshAddress()
        return openWebWindow(strip + "/email/addbox?uid=" + encodeURIComponent(jid) + "&uname="
                             + encodeURIComponent(chatusername), chatusername)
    }
    function showNotice(title, text) {
        notice.title = title
        notice.messageText = text
        notice.visible = true
        notice.raise()
    }

    // --- rows ---
    function rowTimes() {
        var out = []
        for (var i = 0; i < messages.count; ++i)
            out.push(messages.get(i).chattime1)
        return out
    }
    function makeRow(contents, flag, ms, msgType, folder, voiceTime, id, callbackFlag, head) {
        return {
            chatname1: "",
            chathead1: head,
            chatcontents1: String(contents),
            chatflag1: flag,
            chattime1: Rows.rowTime(ms, rowTimes()),
            chatmsgtype: String(msgType),
            chatfiledata: "0.0",
            bisreceived: false,
            chatfilepath: folder ? String(folder) : "",
            chatvoicetime: voiceTime ? String(voiceTime) : "",
            uuid: id ? String(id) : "",
            callback: callbackFlag ? String(callbackFlag) : "",
            chatstate: ""
        }
    }
    function scrollToEnd() { Qt.callLater(list.positionViewAtEnd) }

    // An own row; iflag other than 0 adds nothing.
    function appendSendData(str, iflag, strmsgtype, chatfilepath, voicetime, uuid, callback) {
        if (Number(iflag) !== 0)
            return
        messages.append(makeRow(str, 0, Date.now(), strmsgtype === undefined ? "0" : strmsgtype,
                                chatfilepath, voicetime, uuid, callback, ownPicture()))
        scrollToEnd()
    }

    // A message of the peer, as the main panel hands it over.
    function appendReceiveData(str, iflag, chatfilepath) {
        var envelope = singleChat.parseEnvelope(str)
        if (!envelope.ok)
            return
        var data = envelope.data
        var head = peerPicture()
        var time = data && typeof data === "object" && data.sendTime ? Number(data.sendTime) : 0
        var ms = time && time < 100000000000 ? time * 1000 : time
        switch (envelope.type) {
        case "text":
            liveFileFlag = "0"
            messages.append(makeRow(String(data).replace(/\\n/g, "\n"), 1, 0, "0", "", "", envelope.uuid, "", head))
            break
        case "file":
            iReceived = Rows.sizeBytes(data.file_size)
            liveFileFlag = "1"
            messages.append(makeRow(str, 1, ms, "1", downLoadManager.strGetFilePath("1"), "", envelope.uuid, "", head))
            if (iReceived < Rows.autoDownloadLimit)
                downLoadManager.downloadFile(portalBase() + "/xs?" + data.file_url, data.file_name,
                                             "1", Rows.fileTime(str), jid)
            break
        case "img":
            iReceived = Rows.sizeBytes(data.file_size)
            liveFileFlag = "0"
            messages.append(makeRow(str, 1, ms, "2", downLoadManager.strGetFilePath("2"), "", envelope.uuid, "", head))
            break
        case "voice":
            liveFileFlag = "0"
            var clip = data && data.data ? data.data : data
            messages.append(makeRow(str, 1, ms, "3", downLoadManager.strGetFilePath("3")
                                    + Rows.afterLastEquals(clip.file_url), clip.voice_time, envelope.uuid, "", head))
            break
        case "shaking":
            if (visible)
                shake()
            return
        default:
            return
        }
        scrollToEnd()
    }

    // One history record, inserted at the top.
    function appendMsgData(str, iflag, chatfilepath) {
        var r = typeof str === "object" ? str : JSON.parse(str)
        var mine = String(r.from_uid) === String(userjid)
        if (!mine && String(r.to_uid) !== String(userjid))
            return
        var head = mine ? ownPicture() : peerPicture()
        var ms = Number(r.time) * 1000
        var whole = JSON.stringify(r)
        var row
        switch (r.type) {
        case "text":
            row = makeRow(String(r.content).replace(/\\n/g, "\n"), mine ? 0 : 1, ms, "0", "", "", r.uuid, "", head)
            break
        case "file":
            row = makeRow(whole, mine ? 0 : 1, ms, "1", downLoadManager.strGetFilePath("1"), "", r.uuid, "", head)
            break
        case "img":
            row = makeRow(whole, mine ? 0 : 1, ms, "2", downLoadManager.strGetFilePath("2"), "", r.uuid, "", head)
            break
        default:
            if (!mine)
                return
            row = makeRow(whole, 0, ms, r.type === "voice" ? "3" : "0", "", r.file ? r.file.voice_time : "",
                          r.uuid, "", head)
        }
        row.bisreceived = true
        // Inserted above the rows of its minute: the header moves up to it.
        if (ms && row.chattime1 === 0) {
            for (var i = 0; i < messages.count; ++i) {
                var t = messages.get(i).chattime1
                if (t && Rows.sameMinute(t, ms)) {
                    messages.setProperty(i, "chattime1", 0)
                    row.chattime1 = ms
                    break
                }
            }
        }
        messages.insert(0, row)
    }

    // --- history ---
    function loadHistory() {
        Query.requestusermessage(strip, peerAddress(), ownAddress(), appendMessageLoginingDatacallback, chatwindow)
    }
    function appendMessageLoginingDatacallback(str) {
        if (str === "")
            return
        var records
        try { records = JSON.parse(str) } catch (e) { return }
        if (!Array.isArray(records))
            return
        for (var i = 0; i < records.length; ++i) {
            try {
                appendMsgData(records[i], 0, "")
            } catch (e) {
                console.warn("history record", i, "unreadable:", e)
                break
            }
        }
        scrollToEnd()
    }

    // --- the peer's details ---
    function requestUserDetails() {
        Query.requestUserDetail(strip, jid, jessonid, userDetailsArrived, chatwindow)
    }
    function userDetailsArrived(text) {
        var reply
        try { reply = JSON.parse(text) } catch (e) { return }
        var u = reply && typeof reply.object === "object" && reply.object !== null ? reply.object : null
        if (!u)
            return
        if (u.userName)
            chatusername = String(u.userName)
        var picture = String(u.avatar === undefined || u.avatar === null ? "" : u.avatar)
        if (picture !== "" && picture !== "0" && picture !== "1") {
            avatar = strip + "/img/user/" + picture
        } else {
            chatsex = String(u.sex) === "0" ? "0" : "1"
            avatar = ""
        }
        groupbumenname = u.deptName ? String(u.deptName) : ""
        chatuserprivname = u.userPrivName ? String(u.userPrivName) : ""
        strStaus = u.myStatus ? String(u.myStatus) : ""
        if (strStaus !== "")
            moblieNo = u.mobilNo ? String(u.mobilNo) : ""
    }

    // --- sending text ---
    // Stores the text on the portal first; only an accepted store goes over XMPP.
    function send() {
        var text = editor.text
        if (text === "")
            return
        refreshAddress()
        var uuid = Query.uuid()
        var now = Math.floor(Date.now() / 1000)
        appendConverList(text, String(now), jid, "text", strStaus)
        Query.sendMessage(strip, { from_uid: userjid, to_uid: jid, uuid: uuid, stime: now,
                                   of_from: ownAddress(), of_to: peerAddress() },
                          text, strOid,
                          function (answer, sent, id) {
                              if (answer.indexOf("ok") >= 0) {
                                  appendSendData(sent, 0, "0", "", "", id, "")
                                  singleChat.sendMsg(0, sent, peerAddress(), id, false, loginusername)
                                  messageSent(id)
                              } else {
                                  appendSendData(sent + "----" + "发送失败", 0, "0", "", "", id, "")
                              }
                          },
                          function (sent, id) { appendSendData(sent + "----发送失败", 0, "0", "", "", id, "") },
                          chatwindow)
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

    // --- files and pictures ---
    function uploadAddress(type, uuid) {
        return strip + "/im/putMessage?" + Query.storeQuery({
            flag: 3, from_uid: userjid, to_uid: jid, type: type, of_from: ownAddress(), of_to: peerAddress(),
            stime: Math.floor(Date.now() / 1000), uuid: uuid, msg_type: 0, charset: "utf-8" })
    }

    // Sends one local file: as a picture when its path names one.
    // copyPicture: keep a copy of a picture in the picture cache.
    function sendPath(path, copyPicture) {
        if (path === "")
            return false
        refreshAddress()
        var name = Rows.fileName(path)
        var picture = Rows.isPicture(path)
        if (picture && copyPicture) {
            var folder = downLoadManager.strGetFilePath("2")
            fileIo.copyFile(path, folder + name, folder)
        }
        appendConverList("", String(Math.floor(Date.now() / 1000)), jid, picture ? "img" : "file", strStaus)
        var uuid = Query.uuid()
        var started = chatTransferFile.start(uploadAddress(picture ? "img" : "file", uuid), path, jessonid, jid)
        if (started && !picture)
            appendSendData("文件：" + name + "正在上传，请稍候。", 0, "0", "", "", "", "")
        return started
    }

    function localPath(url) {
        var s = String(url)
        if (s.indexOf("file://") === 0)
            s = s.slice(7)
        return decodeURIComponent(s)
    }
    function sendPictures(urls) {
        for (var i = 0; i < urls.length; ++i) {
            var p = localPath(urls[i])
            if (Rows.isPicture(p))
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

    // The portal took an upload of this window: the peer gets its answer.
    function getfileurl(msgType, iRet, strReceivedMsg, struid) {
        if (String(struid) !== String(jid))
            return
        var answer
        try { answer = JSON.parse(strReceivedMsg) } catch (e) { return }
        var uuid = Query.uuid()
        var kind = Number(msgType) === 2 ? "img" : "file"
        singleChat.sendMsg(kind === "img" ? 2 : 1, strReceivedMsg, peerAddress(), uuid, false, loginusername)
        var copy = { type: kind, data: answer, send_time: String(Math.floor(Date.now() / 1000)),
                     uuid: uuid, callback: "1" }
        appendSendData(JSON.stringify(copy), 0, kind === "img" ? "2" : "1",
                       kind === "img" ? downLoadManager.strGetFilePath("2") : "", "", uuid, "1")
        var last = messages.count - 1
        messages.setProperty(last, "chatfiledata", "1.0")
        if (isReceivedAll)
            messages.setProperty(last, "bisreceived", true)
        isReceivedAll = false
    }
    function sender(parm1, parm2, struid, strfilepath) {
        if (String(struid) !== String(jid) || !Number(parm1) || !Number(parm2) || messages.count === 0)
            return
        var last = messages.count - 1
        messages.setProperty(last, "chatfiledata", Rows.progressText(parm1, parm2))
        if (Number(parm1) === Number(parm2)) {
            isReceivedAll = true
            messages.setProperty(last, "chatfiledata", "1.0")
        }
    }
    function uploadFailed(struid, strfilepath, reason) {
        if (String(struid) !== String(jid))
            return
        appendSendData("文件：" + Rows.fileName(strfilepath) + "----发送失败", 0, "0", "", "", "", "")
    }

    // --- downloads ---
    function downloadRowFile(fileObj, time) {
        refreshAddress()
        downLoadManager.downloadFile(portalBase() + "/xs?" + fileObj.file_url, fileObj.file_name,
                                     "1", time, jid)
        appendSendData("文件：" + fileObj.file_name + "正在下载中，请稍候。", 0, "0", "", "", "", "")
    }
    function receiver(parm1, parm2) {
        if (Number(parm2) > 0 && Number(parm1) === Number(parm2))
            isReceivedAll = true
    }
    function markDownload(filename, state) {
        for (var i = 0; i < messages.count; ++i) {
            var r = messages.get(i)
            if (r.chatflag1 === 1 && r.chatmsgtype === "1"
                    && Rows.fileObject(r.chatcontents1).file_name === filename)
                messages.setProperty(i, "chatstate", state)
        }
    }
    function receivefileFinished(code, filename, struid) {
        if (String(struid) !== String(jid))
            return
        markDownload(filename, "")
        ++downloadGeneration
        appendSendData("文件：" + filename + "已下载完毕，双击文件名可以打开", 0, "0", "", "", "", "")
    }
    function downloadFailed(filename, struid) {
        if (String(struid) !== String(jid))
            return
        markDownload(filename, "下载失败")
        ++downloadGeneration
        appendSendData("文件：" + filename + "下载失败", 0, "0", "", "", "", "")
    }

    // --- the receipt of a taken file ---
    function sendFileReceipt(fileObj, key, roomRow) {
        var text = "对方已经通过PC端在" + fileIo.getCurrTimestr() + "接收文件: " + fileObj.file_name
                + "  (" + fileObj.file_size + ")"
        if (!roomRow)
            singleChat.sendMsg(0, text, peerAddress(), "", false, loginusername)
        fileIo.writeCallBackIniFile(key, "1")
        var now = Math.floor(Date.now() / 1000)
        var query = Query.storeQuery({
            flag: 1, from_uid: userjid, to_uid: jid, content: text, type: "text", of_from: ownAddress(),
            of_to: roomRow ? jid : peerAddress(), stime: now, atime: now * 1000, uuid: key,
            msg_type: roomRow ? 1 : 0, charset: "utf-8" })
        chatMessageToServer.sendMsgServer(jessonid, strip + "/im/putMessage?" + query)
        return text
    }

    // --- screen capture ---
    function endshotsreen(shotfilepath, uSerjidshot) {
        if (String(uSerjidshot) === String(jid))
            sendPath(String(shotfilepath), false)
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
        imagePreview = component.createObject(null, { imgSource: imageSource, windowWidth: size.width,
                                                      windowHeight: size.height })
        imagePreview.deleteitem.connect(closeImagePreview)
        imagePreview.show()
        return imagePreview
    }
    function closeImagePreview() {
        if (!imagePreview)
            return
        imagePreview.destroy()
        imagePreview = null
    }

    // --- shakes ---
    function sendShake() {
        singleChat.sendMsg(4, "抖屏", peerAddress(), "", false, loginusername)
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
    function historyAddress() {
        return strip + "/tovrin/chatRecord?of_from=" + encodeURIComponent(ownAddress()) + "&of_to="
                + encodeURIComponent(peerAddress()) + "&last_time=" + Date.now()
    }
    function toggleHistory() {
        if (historyOpen) {
            historyOpen = false
            width = 598
            return
        }
        refreshAddress()
        historyOpen = true
        width = 898
        historyLoader.active = true
        historyLoader.item.url = historyAddress()
    }
    function historyCommand(msg1, msg2, msg3) {
        if (msg3 === "SEND_IMG_URL") {
            var img
            try { img = JSON.parse(msg1) } catch (e) { return }
            var size = Rows.historyPreviewSize(img.file_width, img.file_height)
            creatImagePreviewObj(strip + "/xs?" + img.file_url, size.width, size.height)
        } else if (msg3 === "SEND_MESSAGE_URL") {
            var f
            try { f = JSON.parse(msg1) } catch (e) { return }
            downLoadManager.startExploreExe("explorer.exe", Rows.nameFromFileUrl(f.file_url), strip + "/xs?" + f.file_url)
        } else if (msg3 === "send_ts") {
            chatwindow.alert(Number(msg2))
        }
    }

    Component.onCompleted: {
        // Placed once: centred, shifted per window opened before it.
        x = (Screen.desktopAvailableWidth - 598) / 2 + 20 * count
        y = (Screen.desktopAvailableHeight - 522) / 2 + 60 * count
        Query.setTimeoutOwner(chatwindow)
        refreshAddress()
        if (strip !== "") {
            requestUserDetails()
            loadHistory()
        }
        editor.forceActiveFocus()
    }

    // --- native objects ---
    Connections {
        target: chatTransferFile
        ignoreUnknownSignals: true
        function onSigReplyMessage(msgType, iMsgCode, strMsg, userid) {
            if (String(userid) === String(chatwindow.jid))
                chatwindow.getfileurl(msgType, iMsgCode, strMsg, userid)
        }
        function onSigSendFileData(bytesSent, bytesTotal, struid, strfilepath) {
            chatwindow.sender(bytesSent, bytesTotal, struid, strfilepath)
        }
        function onSigUploadFailed(userid, filePath, reason) { chatwindow.uploadFailed(userid, filePath, reason) }
    }
    Connections {
        target: downLoadManager
        ignoreUnknownSignals: true
        function onSignalDownloadProcess(received, total) { chatwindow.receiver(received, total) }
        function onSignalReplyFinished(code, filename, key) { chatwindow.receivefileFinished(code, filename, key) }
        function onSignalDownloadFailed(filename, key) { chatwindow.downloadFailed(filename, key) }
    }
    Connections {
        target: typeof screenshot !== "undefined" ? screenshot : null
        ignoreUnknownSignals: true
        function onFinishPixmap(path, uid) { chatwindow.endshotsreen(path, uid) }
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
            model: messages
            cacheBuffer: 800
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
                chatState: model.chatstate
                oneselfUid: chatwindow.userjid
                otherUid: chatwindow.jid
                uuid: model.uuid
                callback: model.callback
                chatisopenfirereverfile: chatwindow.liveFileFlag
                index: model.index
                chatWindow: chatwindow
                onDelChatitem: messages.remove(Number(index))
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
