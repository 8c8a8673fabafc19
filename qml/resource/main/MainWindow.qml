import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import FileIo 1.0
import "../common"
import "../js/login.js" as LoginJs

// The main panel after sign-in: top bar, search, the application,
// conversation and contact tabs, bottom bar.
Rectangle {
    id: mainwindow
    color: "#f5f7fa"

    signal userOnlineStatus(bool flags)
    signal maxClicked()
    signal minClicked()
    signal closeClicked()
    signal settingsClicked()

    property string userjid: ""
    property string userId: ""
    property string jsessionid: ""
    property string oneselfName: ""
    property string sex: "0"
    property string titleName: ""
    property string zZorfriends: "0"
    property string strImIp: ""
    property string strImPort: ""
    property string _Maincompanyoid: ""
    property string ownPicture: "qrc:/resource/images/im/chatman (2).png"
    property string signatureText: ""
    property var chatviewobj: []
    property bool isOpen: false
    property string strip: ""
    property alias appPage: appView

    FileIo { id: fileIo }

    // Takes over after a successful web login (the reply's text).
    function getUserInfo(userInfo) {
        var reply = LoginJs.parseReply(userInfo)
        if (!reply || !reply.object)
            return
        var user = reply.object
        jsessionid = String(reply.msg)
        userjid = String(user.uid === undefined ? "" : user.uid)
        oneselfName = String(user.userName === undefined ? "" : user.userName)
        sex = String(user.sex === undefined ? "0" : user.sex)
        userId = String(user.userId === undefined ? "" : user.userId)
        titleName = user.para && user.para.paraValue !== undefined ? String(user.para.paraValue) : ""
        if (userInfo.indexOf("isFriends") >= 0)
            zZorfriends = String(user.isFriends)
        ownPicture = LoginJs.avatarUrl(strip, user.avatar, sex)
        if (user.myStatus)
            signatureText = String(user.myStatus).split("/")[0]
        strImIp = user.gimHost ? String(user.gimHost) : ""
        strImPort = user.gimPort ? String(user.gimPort) : "5222"
    }

    function setVisible(index) {
        tabs.currentIndex = index
        if (index === 2)
            openContacts()
    }

    function openContacts() {
        if (!isOpen) {
            isOpen = true
            contactView.url = strip + (zZorfriends === "1" ? "/tovrin/getFriendList?" : "/tovrin/zz?")
                              + jsessionid
        } else {
            contactView.runJavaScript("typeof initdept === 'function' && initdept()")
        }
    }

    function openInBrowser(path) {
        var base = path.indexOf("http://") === 0 ? path : strip + path
        Qt.openUrlExternally(base + "?lang=zh_CN" + "&JSESSIONID1=" + encodeURIComponent(jsessionid))
    }

    // Top bar: the user's picture, name and title, window buttons.
    Rectangle {
        id: topBar
        width: parent.width
        height: 124
        gradient: Gradient {
            GradientStop { position: 0; color: "#3d8ef0" }
            GradientStop { position: 1; color: "#2772CD" }
        }
        Text {
            text: mainwindow.titleName
            color: "#dbe8fb"
            font.pixelSize: 12
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 8
            elide: Text.ElideRight
            width: parent.width - 100
        }
        Row {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 4
            ControlButton { width: 24; height: 24; normalImage: "qrc:/resource/images/login/min.png"; onClicked: mainwindow.minClicked() }
            ControlButton { width: 24; height: 24; normalImage: "qrc:/resource/images/login/close.png"; onClicked: mainwindow.closeClicked() }
        }
        Image {
            id: avatar
            source: mainwindow.ownPicture
            width: 56
            height: 56
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 8
            fillMode: Image.PreserveAspectCrop
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.verticalCenter: avatar.verticalCenter
            spacing: 6
            Text {
                objectName: "userNameLabel"
                text: mainwindow.oneselfName
                color: "white"
                font.pixelSize: 16
                font.bold: true
                textFormat: Text.PlainText
            }
            Text {
                text: mainwindow.signatureText
                color: "#dbe8fb"
                font.pixelSize: 12
                textFormat: Text.PlainText
            }
        }
    }

    // Search field.
    Rectangle {
        id: searchBar
        anchors.top: topBar.bottom
        width: parent.width
        height: 31
        color: "#e9eef5"
        TextField {
            id: searchField
            anchors.fill: parent
            anchors.margins: 3
            font.pixelSize: 12
            placeholderText: "搜索:应用、用户"
            leftPadding: 8
            topPadding: 2
            bottomPadding: 2
            background: Rectangle { radius: 3; color: "white"; border.color: "#d5dde8" }
        }
    }

    Row {
        id: tabButtons
        anchors.top: searchBar.bottom
        width: parent.width
        height: 36
        Repeater {
            model: ["应用", "会话", mainwindow.zZorfriends === "0" ? "组织" : "好友"]
            TabButton {
                width: tabButtons.width / 3
                height: 36
                text: modelData
                checked: tabs.currentIndex === index
                onClicked: mainwindow.setVisible(index)
            }
        }
    }

    StackLayout {
        id: tabs
        anchors.top: tabButtons.bottom
        anchors.bottom: bottomBar.top
        width: parent.width

        PortalView {
            id: appView
            objectName: "appView"
            onBridgeCommand: {
                if (msg3 === "userId")
                    mainwindow.userOnlineStatus(true)
                else if (msg3 === "web_url")
                    mainwindow.openInBrowser(msg1)
            }
        }
        Item {
            id: conversations
            Column {
                anchors.centerIn: parent
                spacing: 12
                Image {
                    source: "qrc:/resource/images/login/login_process.png"
                    anchors.horizontalCenter: parent.horizontalCenter
                    opacity: 0.5
                }
                Text {
                    text: "太低调了，一条信息都木有~"
                    color: "#999999"
                    font.pixelSize: 13
                }
            }
        }
        PortalView {
            id: contactView
            objectName: "contactView"
        }
    }

    // Bottom bar.
    Rectangle {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: 36
        color: "#e9eef5"
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ControlButton {
                objectName: "settingsButton"
                width: 26; height: 26
                normalImage: "qrc:/resource/images/login/loginset.png"
                onClicked: mainwindow.settingsClicked()
            }
        }
    }
}
