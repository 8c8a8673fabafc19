import QtQuick 2.15
import QtQuick.Window 2.15
import LoginServer 1.0
import "../common"

// "即时通讯状态": how the IM connection is doing. It follows loginServer's
// state by itself (signed in, reconnecting after a failure, failed); the
// owner feeds it the session's details and counters through the set…
// functions. The close button asks the owner to destroy it (deleteitem).
Window {
    id: im
    title: "即时通讯状态"
    width: 300
    height: 364
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2
    color: "white"

    readonly property string successText: "即时通讯服务连接成功"
    readonly property string failureText: "即时通讯服务连接失败"

    property string loginStatusText: ""
    property string loginTimeText: ""
    property string lastTime: ""
    property int heartBeatCount: 0
    property int loseHeartBeatCount: 0
    property int reconnectionNum: 0
    property string userId: ""
    property string userName: ""
    property string openfireIp: ""

    // "connected", "connecting" (a first sign-in), "reconnecting" (signing in
    // again after a failure), "failed" or "idle" (no sign-in yet).
    property string phase: "idle"
    // A failure was seen since the last successful sign-in: the next
    // sign-in is a reconnection.
    property bool afterFailure: loginServer.state === LoginServer.Failed || loginServer.reconnectionCount > 0
    readonly property bool healthy: phase === "connected" || phase === "connecting"

    signal deleteitem()

    Component.onCompleted: followConnection()

    Connections {
        target: loginServer
        function onStateChanged() { im.followConnection() }
    }

    function followConnection() {
        switch (loginServer.state) {
        case LoginServer.Connected:
            afterFailure = false
            phase = "connected"
            loginStatusText = successText
            break
        case LoginServer.Connecting:
            phase = afterFailure ? "reconnecting" : "connecting"
            loginStatusText = afterFailure ? "正在重连…" : loginServer.stateText
            break
        case LoginServer.Failed:
            afterFailure = true
            phase = "failed"
            loginStatusText = failureText
            break
        case LoginServer.LoggedOut:
            phase = "failed"
            loginStatusText = failureText
            break
        default:
            phase = "idle"
            loginStatusText = "即时通讯服务未连接"
        }
    }

    // The connection's own report ("即时通讯服务连接成功" or "…连接失败").
    function setLoginSatus(strStatus) {
        loginStatusText = strStatus
        if (strStatus === successText) {
            afterFailure = false
            phase = "connected"
        } else {
            afterFailure = true
            phase = "failed"
        }
    }
    function setLoginTim(strTime, iUserId) {
        if (loginTimeText !== "" && loginTimeText !== strTime)
            lastTime = loginTimeText
        loginTimeText = strTime
        if (iUserId !== undefined && String(iUserId) !== "" && String(iUserId) !== "0")
            userId = String(iUserId)
    }
    function setHeartBeat(iHeartBeatCount, iLoseCount) {
        heartBeatCount = iHeartBeatCount
        loseHeartBeatCount = iLoseCount
    }
    function addReconnectionNum() { reconnectionNum += 1 }

    Rectangle {
        id: banner
        objectName: "statusBackground"
        width: parent.width
        height: 132
        gradient: Gradient {
            GradientStop {
                position: 0
                color: im.phase === "reconnecting" ? "#f5b041" : im.healthy ? "#3cc48a" : "#ef6f64"
            }
            GradientStop {
                position: 1
                color: im.phase === "reconnecting" ? "#d9822b" : im.healthy ? "#22916a" : "#c23b32"
            }
        }
        MouseArea {
            anchors.fill: parent
            property point pressPoint
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                im.x += mouse.x - pressPoint.x
                im.y += mouse.y - pressPoint.y
            }
        }
        Text {
            objectName: "titleText"
            text: "即时通讯状态  版本号 2018.10.18.8"
            color: "white"
            font.family: "微软雅黑"
            font.pixelSize: 12
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.top: parent.top
            anchors.topMargin: 7
        }
        Row {
            anchors.right: parent.right
            anchors.top: parent.top
            ControlButton {
                objectName: "minimizeButton"
                width: 28; height: 28
                normalImage: "qrc:/resource/images/login/min.svg"
                onClicked: im.showMinimized()
            }
            ControlButton {
                objectName: "closeButton"
                width: 28; height: 28
                normalImage: "qrc:/resource/images/login/close.svg"
                onClicked: im.deleteitem()
            }
        }
        Image {
            id: statusIcon
            objectName: "statusIcon"
            source: im.phase === "reconnecting" ? "qrc:/resource/images/main/bars/im_reconnect.svg"
                  : im.healthy ? "qrc:/resource/images/main/bars/im_success.svg"
                               : "qrc:/resource/images/main/bars/im_failure.svg"
            sourceSize: Qt.size(48, 48)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 36
        }
        Text {
            objectName: "statusText"
            text: im.phase !== "reconnecting" ? im.loginStatusText
                  : loginServer.reconnectionCount > 0 ? "正在重连…（第" + loginServer.reconnectionCount + "次）"
                  : "正在重连…"
            color: "white"
            font.family: "微软雅黑"
            font.pixelSize: 14
            font.bold: true
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: statusIcon.bottom
            anchors.topMargin: 10
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "#cccccc"
        z: 10
    }

    Column {
        anchors.top: banner.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 7
        Repeater {
            model: [
                { name: "userIdLine", text: "用户ID: " + im.userId },
                { name: "userNameLine", text: "用户名: " + im.userName },
                { name: "loginTimeLine", text: "登录时间: " + im.loginTimeText },
                { name: "lastTimeLine", text: "最后一次登录时间: " + im.lastTime },
                { name: "serverLine", text: "IM服务器地址: " + im.openfireIp },
                { name: "reconnectionLine", text: "重连次数: " + im.reconnectionNum },
                { name: "heartBeatLine",
                  text: "共发送" + im.heartBeatCount + "个心跳包，丢失" + im.loseHeartBeatCount + "个" }
            ]
            Text {
                objectName: modelData.name
                width: parent.width
                text: modelData.text
                color: "#555555"
                font.family: "微软雅黑"
                font.pixelSize: 12
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
        Text {
            objectName: "diagnosticsLink"
            text: "连接诊断…"
            color: diagnosticsArea.containsMouse ? "#0f6fb8" : "#169ADA"
            font.family: "微软雅黑"
            font.pixelSize: 12
            font.underline: diagnosticsArea.containsMouse
            MouseArea {
                id: diagnosticsArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: connectionDiagnostics.requestWindow()
            }
        }
    }
}
