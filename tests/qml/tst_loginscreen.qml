import QtQuick 2.15
import QtTest 1.2
import FileIo 1.0

// The login screen's password and options: what the login button and Return
// save, the remembered password filling the field when the keychain gives it,
// and automatic sign-in with it from the root window.
TestCase {
    id: test
    name: "LoginScreen"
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
        fileIo.writeIniFile("login", "autologin", autologin)
    }

    function createLogin() {
        var component = Qt.createComponent("qrc:/resource/login/Login.qml")
        compare(component.status, Component.Ready, component.errorString())
        // Into the test's window: the test case itself is never visible.
        login = component.createObject(test.parent, { width: 300, height: 670 })
        verify(login !== null)
    }

    function createRoot() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(null)
        verify(root !== null)
        root.notice.visible = false
    }

    // Answers come in the order asked: once this one is here, the answers to
    // everything the screens asked before it are too.
    function awaitEarlierAnswers() {
        ready.clear()
        fileIo.requestPassword()
        ready.wait(15000)
        var answer = ready.signalArguments[0]
        return [answer[0], answer[1]]
    }

    function init() {
        configure("0")
        ready.clear()
    }

    function cleanup() {
        if (login) {
            login.destroy()
            login = null
        }
        if (root) {
            root.chatToolTip.visible = false
            root.notice.visible = false
            root.destroy()
            root = null
        }
        fileIo.writeIniFile("login", "passwd", "")
        wait(0)
    }

    function test_optionsSavedAtLogin_data() {
        return [
            { tag: "button, remembered", viaButton: true, remember: true, auto: true },
            { tag: "button, not remembered", viaButton: true, remember: false, auto: false },
            { tag: "Return, remembered", viaButton: false, remember: true, auto: false },
            { tag: "Return, not remembered", viaButton: false, remember: false, auto: true }
        ]
    }
    function test_optionsSavedAtLogin(row) {
        // The settings said the opposite, with a password remembered before.
        fileIo.writeIniFile("login", "remembPasswd", row.remember ? "0" : "2")
        fileIo.writeIniFile("login", "autologin", row.auto ? "0" : "2")
        fileIo.writeIniFile("login", "passwd", "earlier&pw")
        createLogin()
        var signIn = Qt.createQmlObject('import QtTest 1.2; SignalSpy { signalName: "loginSuccess" }', test)
        signIn.target = login

        login.userText = "lina"
        login.passwordText = "typed&pw"
        login.rememberChecked = row.remember
        login.autoChecked = row.auto
        // The login button signs in (and saves) once the portal has said
        // which client is the newest (none newer here); Return at once.
        if (row.viaButton)
            login.loginClicked()
        else
            login.returnPressed()
        tryCompare(signIn, "count", 1, 15000)
        compare(signIn.signalArguments[0][0], "typed&pw")
        compare(fileIo.readIniFile("login", "username"), "lina")
        compare(fileIo.readIniFile("login", "remembPasswd"), row.remember ? "2" : "0")
        compare(fileIo.readIniFile("login", "autologin"), row.auto ? "2" : "0")
        compare(fileIo.readIniFile("login", "passwd"), row.remember ? "typed&pw" : "")
        // What a later start is given.
        compare(awaitEarlierAnswers(), [row.remember ? "typed&pw" : "", true])
        signIn.destroy()
    }

    function test_rememberedPasswordFillsTheField() {
        fileIo.writeIniFile("login", "passwd", "remembered&pw")
        createLogin()
        // Never filled inside the creation: the answer comes later.
        compare(login.passwordText, "")
        compare(awaitEarlierAnswers(), ["remembered&pw", true])
        compare(login.passwordText, "remembered&pw")
    }

    function test_typedPasswordIsKept() {
        fileIo.writeIniFile("login", "passwd", "remembered&pw")
        createLogin()
        var field = itemNamed(login, "passwordInput").field
        field.forceActiveFocus()
        verify(field.activeFocus)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(login.passwordText, "ab")
        compare(awaitEarlierAnswers(), ["remembered&pw", true])
        compare(login.passwordText, "ab")
    }

    function test_passwordFromTheSettingsWindowIsKept() {
        fileIo.writeIniFile("login", "passwd", "remembered&pw")
        createLogin()
        login.saveLoginClicked("from settings")
        awaitEarlierAnswers()
        compare(login.passwordText, "from settings")
    }

    function test_autoLoginWithRememberedPassword() {
        configure("2")
        fileIo.writeIniFile("login", "username", "chenjing")
        fileIo.writeIniFile("login", "passwd", "123456")
        createRoot()
        tryVerify(function () { return root.mainPanel.jsessionid !== "" }, 15000)
        verify(!root.notice.visible)
        compare(root.strusername, "chenjing")
    }

    function test_autoLoginWithoutRememberedPassword() {
        configure("2")
        fileIo.writeIniFile("login", "username", "chenjing")
        fileIo.writeIniFile("login", "passwd", "")
        createRoot()
        compare(awaitEarlierAnswers(), ["", true])
        // Nothing to sign in with: the user types the password.
        verify(!root.loginScreen.loggingIn)
        verify(root.loginScreen.logininfoid)
        verify(root.loginScreen.loginbtnid)
        compare(root.loginScreen.passwordText, "")
        compare(root.mainPanel.jsessionid, "")
        verify(!root.notice.visible)
    }
}
