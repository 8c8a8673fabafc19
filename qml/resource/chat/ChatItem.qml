import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
import "../js/chatitem.js" as Item

// One row of a conversation: time header, sender picture, and a text, file,
// picture or voice bubble with the row's own actions.
Item {
    id: row

    property string chatContents: ""
    property string chatHead: ""
    property string chatTime: ""
    property int chatFlag: 0
    property string chatMsgType: "0"
    property string chatFileData: "0.0"
    property bool bIsReceived: false
    property string chatFilePath: ""
    property string chatVoiceTime: ""
    property string chatName: ""
    property string chatState: ""
    property string oneselfUid: ""
    property string otherUid: ""
    property string uuid: ""
    property string callback: ""
    property string chatisopenfirereverfile: "0"
    property int index: -1
    // The window the row sits in: its peer, session, preview and status rows.
    property var chatWindow: null

    signal delChatitem(string index)

    readonly property bool mine: chatFlag === 0
    readonly property bool roomRow: otherUid.indexOf("conference.") >= 0
    readonly property bool hasHeader: chatTime !== "" && chatTime !== "0"
    readonly property var fileObj: chatMsgType === "0" ? ({}) : Item.fileObject(chatContents)
    readonly property string fileName: fileObj.file_name !== undefined ? String(fileObj.file_name) : ""
    readonly property string fileTime: Item.fileTime(chatContents)
    readonly property string ackKey: fileTime + fileName
    // The name the file has in the cache (names from the network are made safe).
    readonly property string cachedName: fileName !== "" ? downLoadManager.cacheFileName(fileName) : ""
    // Set when the user asked for a download in this row.
    property bool downloadAsked: false

    width: ListView.view ? ListView.view.width : 400
    height: {
        if (chatMsgType === "0" || chatMsgType === "")
            return textView.height + (hasHeader ? 72 : 35)
        var least = chatMsgType === "1" ? (hasHeader ? 115 : 100) : chatMsgType === "2" ? 190 : 60
        return Math.max(least, bubble.y + bubble.height + 12)
    }

    function settings() { return chatWindow ? chatWindow.settingsObject() : null }

    function pictureAddress() {
        var base = chatWindow ? chatWindow.portalBase() : ""
        return fileObj.file_url ? base + "/xs?" + fileObj.file_url : ""
    }

    function actionText() {
        if (downloadAsked)
            return "打开文件夹"
        var cached = false
        if (!mine && chatisopenfirereverfile !== "1" && chatWindow) {
            // Re-evaluated when a download of the window ends.
            var generation = chatWindow.downloadGeneration
            cached = generation >= 0 && chatWindow.settingsObject().findfilepathissame(cachedName, fileTime)
        }
        return Item.fileAction(mine, chatisopenfirereverfile === "1", Item.sizeBytes(fileObj.file_size), cached)
    }

    function openDetails(uid) {
        if (chatWindow)
            chatWindow.openUserDetails(uid)
    }

    function startDownload() {
        if (!chatWindow || fileName === "")
            return
        downloadAsked = true
        chatWindow.downloadRowFile(fileObj, fileTime)
    }

    // "打开文件夹": remembers that the file was taken, then shows its folder.
    function openFolder() {
        if (!chatWindow)
            return
        var s = settings()
        if (!roomRow && fileName !== "")
            s.writeCallBackIniFile(ackKey, "1")
        downLoadManager.startExe("explorer.exe", chatFilePath !== "" ? chatFilePath
                                                                    : downLoadManager.strGetFilePath("1"), "", false)
    }

    // Double-click on a file whose link offers the folder: tells the sender
    // once that the file was taken, then opens it.
    function openFile() {
        if (!chatWindow || fileName === "")
            return
        var s = settings()
        if (!mine && !s.readCallBackIniFile(ackKey))
            chatWindow.sendFileReceipt(fileObj, ackKey, roomRow)
        if (!s.findfilepathissame(cachedName, fileTime))
            chatWindow.showNotice("温馨提示", "该文件不存在，如果正在下载，请稍后再打开")
        var folder = chatFilePath !== "" ? chatFilePath : downLoadManager.strGetFilePath("1")
        downLoadManager.startExe("explorer.exe", folder + cachedName, fileTime, true)
    }

    function openPreview() {
        if (!chatWindow)
            return
        var size = Item.previewSize(fileObj.file_width, fileObj.file_height, chatWindow.availableHeight())
        chatWindow.creatImagePreviewObj(pictureAddress(), size.width, size.height)
    }

    // --- time header ---
    Text {
        id: header
        visible: row.hasHeader
        y: 12
        anchors.horizontalCenter: parent.horizontalCenter
        text: Item.headerText(row.chatTime)
        font.pixelSize: 12
        color: "#999999"
    }

    // --- sender picture ---
    Item {
        id: picture
        visible: !row.roomRow
        width: 40; height: 40
        x: row.mine ? row.width - 50 : 15
        y: row.hasHeader ? 43 : 8
        Image {
            id: headImage
            anchors.fill: parent
            source: row.chatHead
            sourceSize: Qt.size(80, 80)
            fillMode: Image.PreserveAspectCrop
            visible: false
        }
        Rectangle { id: roundMask; anchors.fill: parent; radius: 20; visible: false }
        OpacityMask { anchors.fill: parent; source: headImage; maskSource: roundMask }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: row.openDetails(row.mine ? row.oneselfUid : row.otherUid)
        }
    }

    Text {
        id: nameLabel
        visible: row.roomRow && row.chatName !== ""
        text: row.chatName
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: "#666666"
        x: bubble.x
        anchors.bottom: bubble.top
        anchors.bottomMargin: 2
    }

    // --- bubble ---
    readonly property int bubbleRight: roomRow ? 10 : 60
    readonly property int bubbleLeft: roomRow ? 15 : 65

    // The width the text takes unwrapped, laid out as the bubble lays it out.
    TextEdit {
        id: measure
        visible: false
        readOnly: true
        textFormat: TextEdit.RichText
        font.pixelSize: 14
        text: textView.text
    }

    Rectangle {
        id: bubble
        radius: 6
        color: row.chatMsgType === "2" ? "transparent" : (row.mine ? "#c9e7ff" : "#ececec")
        width: {
            switch (row.chatMsgType) {
            case "1": return 270
            case "2": return 270
            case "3": return 70
            default: return Math.min(Math.ceil(measure.contentWidth) + 2, row.width - 160 - 16) + 16
            }
        }
        height: {
            switch (row.chatMsgType) {
            case "1": return 75
            case "2": return 170
            case "3": return 40
            default: return textView.height + 9
            }
        }
        x: row.mine ? row.width - row.bubbleRight - width : row.bubbleLeft
        y: row.chatMsgType === "0" ? (row.hasHeader ? 56 : 22)
                                   : (row.roomRow ? 2 + (nameLabel.visible ? 16 : 0) : 8) + (row.hasHeader ? 35 : 0)

        TextEdit {
            id: textView
            objectName: "messageText"
            visible: row.chatMsgType === "0"
            x: 8
            y: 4
            width: bubble.width - 16
            height: row.chatMsgType === "0" ? contentHeight : 0
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.RichText
            font.pixelSize: 14
            color: "#222222"
            selectionColor: "#7fb8ff"
            text: row.chatMsgType === "0" ? Item.messageMarkup(row.chatContents) : ""
            onLinkActivated: Qt.openUrlExternally(link)
        }

        // Picture: loaded from the portal, fitted into 270 x 170.
        Image {
            id: pictureView
            objectName: "pictureView"
            visible: row.chatMsgType === "2"
            anchors.fill: parent
            source: row.chatMsgType === "2" ? row.pictureAddress() : ""
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: row.mine ? Image.AlignRight : Image.AlignLeft
            sourceSize: Qt.size(540, 340)
        }

        // File card.
        Item {
            id: fileCard
            visible: row.chatMsgType === "1"
            anchors.fill: parent
            anchors.margins: 10
            Rectangle {
                id: fileIcon
                width: 40; height: 48
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                radius: 3
                color: "#5b8def"
                Text {
                    anchors.centerIn: parent
                    text: {
                        var n = row.fileName
                        var dot = n.lastIndexOf(".")
                        return dot >= 0 ? n.slice(dot + 1, dot + 5).toUpperCase() : "FILE"
                    }
                    color: "white"
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            Text {
                id: fileNameText
                objectName: "fileName"
                anchors.left: parent.left
                anchors.right: fileIcon.left
                anchors.rightMargin: 8
                text: Item.shortName(row.fileName)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: "#222222"
            }
            Rectangle {
                id: progressTrack
                visible: !row.bIsReceived && Number(row.chatFileData) > 0 && Number(row.chatFileData) < 1
                anchors.top: fileNameText.bottom
                anchors.topMargin: 6
                anchors.left: parent.left
                anchors.right: fileNameText.right
                height: 3
                color: "#d8d8d8"
                Rectangle {
                    height: parent.height
                    width: parent.width * Math.min(1, Number(row.chatFileData) || 0)
                    color: "#2b8ae2"
                }
            }
            Row {
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                spacing: 12
                Text {
                    text: row.fileObj.file_size !== undefined ? String(row.fileObj.file_size) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#888888"
                }
                Text {
                    objectName: "fileState"
                    visible: text !== ""
                    text: row.chatState
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: row.chatState === "下载失败" || row.chatState === "上传失败" ? "#d9363e" : "#888888"
                }
                Text {
                    id: actionLink
                    objectName: "fileAction"
                    text: row.chatMsgType === "1" ? row.actionText() : ""
                    font.pixelSize: 12
                    font.underline: actionArea.containsMouse
                    color: "#1a6fd1"
                    MouseArea {
                        id: actionArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: actionLink.text === "下载文件" ? row.startDownload() : row.openFolder()
                    }
                }
            }
        }

        // Voice clip: speaker, length, and a waiting mark while it arrives.
        Row {
            visible: row.chatMsgType === "3"
            anchors.centerIn: parent
            spacing: 6
            layoutDirection: row.mine ? Qt.RightToLeft : Qt.LeftToRight
            Canvas {
                id: speaker
                width: 18; height: 18
                property int frame: 3
                onFrameChanged: requestPaint()
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = "#3c6fb0"
                    ctx.fillStyle = "#3c6fb0"
                    ctx.lineWidth = 2
                    var cx = row.mine ? width - 3 : 3
                    var dir = row.mine ? Math.PI : 0
                    ctx.beginPath(); ctx.arc(cx, 9, 2, 0, 2 * Math.PI); ctx.fill()
                    for (var i = 1; i <= frame; ++i) {
                        ctx.beginPath()
                        ctx.arc(cx, 9, 4 * i, dir - 0.8, dir + 0.8)
                        ctx.stroke()
                    }
                }
                Timer {
                    id: voiceAnimation
                    interval: 400
                    repeat: true
                    onTriggered: speaker.frame = (speaker.frame + 1) % 4
                    onRunningChanged: if (!running) speaker.frame = 3
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        voiceAnimation.start()
                        if (typeof chatVoiceMessage !== "undefined" && typeof chatVoiceMessage.playVoice === "function")
                            chatVoiceMessage.playVoice(row.chatFilePath)
                    }
                }
            }
            Text {
                text: row.chatVoiceTime !== "" ? row.chatVoiceTime + "\"" : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#555555"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        BusyIndicator {
            visible: row.chatMsgType === "3" && row.chatFileData !== "1.0"
            running: visible
            width: 20; height: 20
            anchors.verticalCenter: parent.verticalCenter
            x: row.mine ? -width - 4 : parent.width + 4
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            enabled: row.chatMsgType === "0" || row.chatMsgType === "1"
            onClicked: contextMenu.popup()
        }
        // Double-click: the preview of a picture, the file behind a file row.
        MouseArea {
            anchors.fill: parent
            enabled: row.chatMsgType === "1" || row.chatMsgType === "2"
            acceptedButtons: Qt.LeftButton
            propagateComposedEvents: true
            onDoubleClicked: {
                if (row.chatMsgType === "2")
                    row.openPreview()
                else if (actionLink.text === "下载文件")
                    row.startDownload()
                else
                    row.openFile()
            }
        }
    }

    Connections {
        target: typeof chatVoiceMessage !== "undefined" ? chatVoiceMessage : null
        ignoreUnknownSignals: true
        function onPlayVoiceFinished() { voiceAnimation.stop() }
    }

    Menu {
        id: contextMenu
        MenuItem {
            text: "另存为"
            visible: row.chatFilePath !== ""
            height: visible ? implicitHeight : 0
            onTriggered: row.settings().saveFile(row.chatFilePath + row.cachedName, row.fileTime)
        }
        MenuItem {
            text: "复制"
            visible: row.chatFilePath === ""
            height: visible ? implicitHeight : 0
            onTriggered: {
                if (row.chatMsgType === "1") {
                    row.settings().setClipboard(row.fileName)
                    return
                }
                if (textView.selectedText === "")
                    textView.selectAll()
                textView.copy()
            }
        }
        MenuItem {
            text: "删除"
            onTriggered: row.delChatitem(String(row.index))
        }
    }
}
