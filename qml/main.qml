import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import FileIo 1.0
import LoginWebServer 1.0
import WebRunPlatform 1.0
import TrayIconUpdate 1.0
import "resource/login"

// The root window: holds the login screen and, once signed in, the main panel.
Window {
    id: root
    objectName: "mainwindow"
    title: "OA办公Tovrin"
    visible: true
    width: 300
    height: 670
    minimumWidth: 300
    minimumHeight: 670
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
           | Qt.WindowSystemMenuHint | Qt.Tool | Qt.BypassWindowManagerHint
    color: "transparent"

    property int screenwidth: Screen.desktopAvailableWidth
    property int screenheight: Screen.desktopAvailableHeight
    property int webWidth: screenwidth * 0.8
    property int webHeight: screenheight * 0.8

    // Shared state, read by name from everywhere in the interface.
    property string strip: ""
    property string strusername: ""
    property string strpasswd: ""
    property string companyoid: ""
    property string oaoutnet: ""
    property string jsessionid: ""
    property bool isLoginSuccessful: false
    property bool isWindowsHide: false
    property int _mainwindowh: 670
    property bool userautologin: false
    property var versionmesageObj
    property bool bPressed: false

    x: screenwidth > 1920 ? 1000 : screenwidth - 350
    y: 50

    Behavior on height { NumberAnimation { duration: 500 } }

    Component.onCompleted: {
        if (screenwidth > 1920)
            console.log("桌面屏幕可能多屏，宽度大于1920为", screenwidth)
        fileIo.writeIniFile("login", "switchlogin", "1")
        loadLoginSettings()
    }

    WebRunPlatform { id: webRunPlatform }
    FileIo { id: fileIo }
    TrayIconUpdate { id: trayIconUpdate }
    LoginWebServer {
        id: loginWebServer
        onSigReplyMessage: root.loginCallback(strMsg)
    }

    Connections {
        target: logoutWebServer
        function onSigReplyMessage(strParm, bFlag) { root.logOut(strParm, bFlag) }
    }

    // The address in use: "login"/"useroutnetlogin" picks intranet, extranet or the demo.
    function loadLoginSettings() {
        var which = fileIo.readIniFile("login", "useroutnetlogin")
        var keys = { "0": "oainnet", "1": "oaoutnet", "2": "oatestnet" }
        strip = keys[which] ? fileIo.readIniFile("login", keys[which]) : ""
        oaoutnet = fileIo.readIniFile("login", "oaoutnet")
        strusername = fileIo.readIniFile("login", "username")
        companyoid = fileIo.readIniFile("login", "companyoid")
    }

    function startWebLogin(user, password) {
        loadLoginSettings()
        strusername = user
        strpasswd = password
        var url = loginWebServer.loginUrl(strip, companyoid, user, password,
                                          fileIo.readIniFile("def", "autologinMode"))
        loginWebServer.loginWebServer(url)
    }

    function loginCallback(userjson) {
        var reply
        try {
            reply = JSON.parse(userjson)
        } catch (e) {
            login.showError(" 网络异常!     ")
            return
        }
        if (reply.flag === true) {
            jsessionid = reply.msg
            isLoginSuccessful = true
            login.signedIn(reply.object ? reply.object.userName : strusername)
        } else {
            isLoginSuccessful = false
            login.showError(" " + (reply.msg !== undefined ? reply.msg : "网络异常") + "!     ")
        }
    }

    function logOut(strParm, bFlag) {
        console.log("logOut", bFlag)
    }

    // --- tray menu ---
    function quavel() {
        if (!isLoginSuccessful)
            return
        Qt.openUrlExternally(strip + "/main?lang=zh_CN&JSESSIONID1=" + encodeURIComponent(jsessionid))
    }
    function switchUser() { console.log("switchUser") }
    function relogin() { console.log("relogin") }
    function about() { console.log("about") }
    function quit() {
        if (jsessionid !== "") {
            console.log("退出时 jsessionid的值:", "xxxx")
            webRunPlatform._slot_request(strip + "/logOut?name=pemdo&userAgent=pc", jsessionid)
            loginWebServer.quitThread()
        } else {
            console.log("直接退出程序")
        }
        Qt.quit()
    }
    function trayIconTriggered() {
        root.visible = true
        root.raise()
        root.requestActivate()
    }

    Login {
        id: login
        anchors.fill: parent
        onLoginClicked: root.startWebLogin(user, password)
        onCancelClicked: loginWebServer.quitThread()
    }
}
