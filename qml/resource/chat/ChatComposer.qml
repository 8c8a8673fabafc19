import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import FileIo 1.0
import "../common"
import "../js/chatitem.js" as Rows

// The toolbar and the editor of a conversation window: typing and the send
// key, sending texts, pictures and files (dialogs, paste, drop), and the
// window's own tools. What is sent goes to the window's conversation.
Column {
    id: composer

    property var conversation: null
    property bool inputFocus: true
    // The tools a window offers besides pictures and files.
    property bool offersMail: true
    property bool offersShake: true

    signal mailClicked()
    signal captureClicked()
    signal shakeClicked()
    signal historyClicked()
    signal closeClicked()
    // A text was handed to the conversation.
    signal textSent()

    property alias editor: editor
    property alias editorText: editor.text

    FileIo { id: fileIo }

    function send() {
        if (!conversation || !conversation.sendText(editor.text))
            return false
        editor.text = ""
        textSent()
        return true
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

    FileDialog {
        id: pictureDialog
        title: "发送图片"
        selectMultiple: true
        nameFilters: ["(*.jpg *.png *.bmp *.gif *.jpeg)"]
        onAccepted: composer.sendPictures(fileUrls)
    }
    FileDialog {
        id: fileDialog
        title: "发送文件"
        selectMultiple: true
        folder: shortcuts.home
        onAccepted: composer.sendFiles(fileUrls)
    }

    Rectangle {
        id: toolbar
        width: parent.width
        height: 30
        color: "#eef1f5"
        Row {
            x: 8
            height: parent.height
            spacing: 4
            ToolLink { objectName: "pictureButton"; label: "图片"; tip: "发送图片"; onClicked: pictureDialog.open() }
            ToolLink { objectName: "fileButton"; label: "文件"; tip: "发送文件"; onClicked: fileDialog.open() }
            ToolLink {
                objectName: "mailButton"; label: "邮件"; tip: "发送邮件"
                visible: composer.offersMail
                onClicked: composer.mailClicked()
            }
            ToolLink { objectName: "captureButton"; label: "截图"; tip: "截图"; onClicked: composer.captureClicked() }
            ToolLink {
                objectName: "shakeButton"; label: "抖动"; tip: "发送窗口抖动"
                visible: composer.offersShake
                onClicked: composer.shakeClicked()
            }
        }
        ToolLink {
            objectName: "historyLink"
            anchors.right: parent.right
            anchors.rightMargin: 8
            label: "消息记录"
            tip: "消息记录"
            onClicked: composer.historyClicked()
        }
    }

    Rectangle {
        id: inputArea
        width: parent.width
        height: 140
        color: "white"
        ScrollView {
            anchors.fill: parent
            anchors.bottomMargin: 40
            TextArea {
                id: editor
                objectName: "editor"
                focus: composer.inputFocus
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                font.pixelSize: 14
                Keys.onReturnPressed: composer.returnPressed(event)
                Keys.onEnterPressed: composer.returnPressed(event)
                Keys.onPressed: {
                    if (event.key === Qt.Key_V && (event.modifiers & Qt.ControlModifier)) {
                        composer.pasteAndScan()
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
                    MenuItem { text: "粘贴"; onTriggered: composer.pasteAndScan() }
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
                onClicked: composer.closeClicked()
            }
            Row {
                CustomButton {
                    objectName: "sendButton"
                    width: 70; height: 26
                    text: "发送(S)"
                    onClicked: composer.send()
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
                            checked: !composer.sendWithEnter()
                            onTriggered: fileIo.writeIniFile("SendMsg", "keyboard", "Ctrl+Enter")
                        }
                        MenuItem {
                            text: "按Enter键发送"
                            checkable: true
                            checked: composer.sendWithEnter()
                            onTriggered: fileIo.writeIniFile("SendMsg", "keyboard", "Enter")
                        }
                    }
                }
            }
        }
    }
}
