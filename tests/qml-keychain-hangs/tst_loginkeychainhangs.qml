import QtQuick 2.15
import QtTest 1.2
import FileIo 1.0

// The login screen and automatic sign-in while the desktop's secret service
// never answers. ctest runs this file on its own, under
// tests/secret_service_hang: every keychain call waits for the store's
// time-out (5 s) and is then answered "no answer".
TestCase {
    id: test
    name: "LoginKeychainHangs"
    when: windowShown

    FileIo { id: fileIo }
    SignalSpy { id: ready; target: fileIo; signalName: "passwordReady" }

    property var login: null
    property var root: null

    function itemNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i) {
            var found = itemNamed(kids[i], name)
            if (found)
                return found
        }
        return null
    }

    function configure(autologin) {
        fileIo.writeIniFile("login", "useroutnetlogin", "2")
        fileIo.writeIniFile("login", "oatestnet", testPortalUrl)
        fileIo.writeIniFile("login", "companyoid", "")
        fileIo.writeIniFile("login", "username", "zhangwei")
        fileIo.writeIniFile("login", "autologin", autologin)
    }

    // Asked after the screens: answered after them.
    function awaitEarlierAnswers() {
        ready.clear()
        fileIo.requestPassword()
        ready.wait(20000)
        var answer = ready.signalArguments[0]
        return [answer[0], answer[1]]
    }

    function cleanup() {
        if (login) {
            login.destroy()
            login = null
        }
        if (root) {
            root.notice.visible = false
            root.destroy()
            root = null
        }
        wait(0)
    }

    function test_loginScreenTakesKeysMeanwhile() {
        configure("0")
        var component = Qt.createComponent("qrc:/resource/login/Login.qml")
        compare(component.status, Component.Ready, component.errorString())
        login = component.createObject(test.parent, { width: 300, height: 670 })
        ready.clear()
        fileIo.requestPassword()

        // The keychain is asked and says nothing for seconds; the screen has
        // returned from its start and types what the user types.
        var field = itemNamed(login, "passwordInput").field
        field.forceActiveFocus()
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Y)
        compare(login.passwordText, "xy")
        compare(ready.count, 0)

        ready.wait(20000)
        compare(ready.count, 1)
        compare([ready.signalArguments[0][0], ready.signalArguments[0][1]], ["", false])
        compare(login.passwordText, "xy")
    }

    function test_noAutomaticSignInWithoutAnAnswer() {
        configure("2")
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(null)
        verify(root !== null)
        root.notice.visible = false
        verify(!root.loginScreen.loggingIn)

        compare(awaitEarlierAnswers(), ["", false])
        // Left for the user to type the password.
        verify(!root.loginScreen.loggingIn)
        verify(root.loginScreen.logininfoid)
        verify(root.loginScreen.loginbtnid)
        compare(root.loginScreen.passwordText, "")
        compare(root.mainPanel.jsessionid, "")
        verify(!root.notice.visible)
    }
}
