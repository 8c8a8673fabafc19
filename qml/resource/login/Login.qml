import QtQuick 2.15
import QtQuick.Controls 2.15

// Sign-in screen: user name and password against the portal address in use.
Rectangle {
    id: login
    color: "#2b7bd9"
    radius: 4

    signal loginClicked(string user, string password)
    signal cancelClicked()

    property bool loggingIn: false
    property string message: ""

    function showError(text) { message = text.trim(); loggingIn = false }
    function signedIn(name) { message = "欢迎，" + name; loggingIn = false }

    Column {
        anchors.centerIn: parent
        width: parent.width - 60
        spacing: 14

        Text {
            text: "OA办公Tovrin"
            color: "white"
            font.pixelSize: 26
            font.bold: true
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item { width: 1; height: 30 }
        TextField {
            id: userField
            width: parent.width
            placeholderText: "请输入用户名"
            enabled: !login.loggingIn
        }
        TextField {
            id: passwordField
            width: parent.width
            placeholderText: "密码"
            echoMode: TextInput.Password
            enabled: !login.loggingIn
            onAccepted: loginButton.clicked()
        }
        Button {
            id: loginButton
            width: parent.width
            text: login.loggingIn ? "取消" : "登 录"
            onClicked: {
                if (login.loggingIn) {
                    login.loggingIn = false
                    login.cancelClicked()
                } else {
                    login.loggingIn = true
                    login.message = "正在登录…"
                    login.loginClicked(userField.text, passwordField.text)
                }
            }
        }
        Text {
            width: parent.width
            text: login.message
            color: "white"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
