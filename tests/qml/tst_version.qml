import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import FileIo 1.0

// The offer of a newer client. The demo portal announces a version newer
// than the running one: the login button offers it before signing in, the
// automatic login offers it while signing in. "暂不" (or closing the window)
// saves the login fields and the sign-in goes on; "立即" starts the updater
// with the package's address and ends the program, or, when the updater
// cannot start, tells the user and the program stays.
TestCase {
    id: test
    name: "VersionCheck"
    when: windowShown

    FileIo { id: fileIo }

    readonly property string localVersion: "2018.10.18.8"
    readonly property string updaterRecord: testDocuments + "/fake-updater.txt"
    readonly property string missingUpdater: testDocuments + "/no-such-dir/qupdate"
    property int versions: 0
    property var login: null
    property var root: null
    property int ends: 0

    function portalGet(path) {
        var xhr = new XMLHttpRequest()
        xhr.open("GET", testPortalUrl + path, false)
        xhr.send()
        return JSON.parse(xhr.responseText)
    }

    // Announces a version newer than the local one that no other case used;
    // returns [version, pcfilePath].
    function raiseVersion() {
        versions += 1
        var version = "2018.10.18." + (10 + versions)
        var answer = portalGet("/demo/setVersion?version=" + version)
        verify(answer.flag)
        return [version, answer.object.pcfilePath]
    }

    // The stand-in updater records how it was started.
    function fakeUpdater() {
        return String(Qt.resolvedUrl("fake-updater.sh")).replace(/^file:\/\//, "")
    }
    function updaterStarts() {
        var xhr = new XMLHttpRequest()
        xhr.open("GET", "file://" + updaterRecord, false)
        xhr.send()
        return xhr.status === 200 ? xhr.responseText : ""
    }

    // Started once with the package's address as its only argument (the
    // record names the version: no other case wrote this one).
    function verifyUpdaterStarted(downloadPath) {
        var expected = "1\n" + testPortalUrl + downloadPath + "\n"
        tryVerify(function () { return updaterStarts() === expected }, 10000, expected)
    }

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

    function clickIn(box, name) {
        var button = itemNamed(box.contentItem, name)
        verify(button !== null, name)
        mouseClick(button)
    }

    function configure(autologin, user) {
        fileIo.writeIniFile("login", "useroutnetlogin", "2")
        fileIo.writeIniFile("login", "oatestnet", testPortalUrl)
        fileIo.writeIniFile("login", "companyoid", "")
        fileIo.writeIniFile("login", "autologin", autologin)
        fileIo.writeIniFile("login", "username", user)
        fileIo.writeIniFile("login", "remembPasswd", "0")
        fileIo.writeIniFile("def", "autologinMode", localVersion)
    }

    function createLogin() {
        var component = Qt.createComponent("qrc:/resource/login/Login.qml")
        compare(component.status, Component.Ready, component.errorString())
        login = component.createObject(test.parent, { width: 300, height: 670 })
        verify(login !== null)
    }

    function createRoot() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        root = component.createObject(null)
        verify(root !== null)
        root.notice.visible = false
        ends = 0
        // The program does not end here: the test counts.
        root.endForUpdate = function () { test.ends += 1 }
    }

    function spyOn(target, signalName) {
        var spy = Qt.createQmlObject('import QtTest 1.2; SignalSpy {}', test)
        spy.target = target
        spy.signalName = signalName
        return spy
    }

    // The window offered for version at downloadPath.
    function verifyOffer(box, raised) {
        verify(box !== null)
        tryVerify(function () { return box.visible })
        compare(box.title, "发现新版本")
        compare(box.messageText, "升级到" + raised[0])
        compare(box.version, raised[0])
        compare(box.versionDownurl, raised[1])
        compare(box.width, 380)
        compare(box.height, 300)
        compare(box.modality, Qt.ApplicationModal)
        verify(box.flags & Qt.FramelessWindowHint)
        verify(box.flags & Qt.WindowStaysOnTopHint)
        compare(itemNamed(box.contentItem, "messageLabel").text, "升级到" + raised[0])
    }

    function fillIn(screen, user, password) {
        screen.userText = user
        screen.passwordText = password
        screen.rememberChecked = true
        screen.autoChecked = true
    }

    function verifySaved(user, password) {
        compare(fileIo.readIniFile("login", "username"), user)
        compare(fileIo.readIniFile("login", "remembPasswd"), "2")
        compare(fileIo.readIniFile("login", "autologin"), "2")
        compare(fileIo.readIniFile("login", "passwd"), password)
    }

    function init() {
        configure("0", "")
        // The keychain's answer comes while the portal is asked: it must not
        // replace what was typed.
        fileIo.writeIniFile("login", "passwd", "remembered&pw")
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
        portalGet("/demo/setVersion?version=2018.10.18.8&file=quavel_zuv_setup_2018.10.18.8.exe")
        fileIo.writeIniFile("def", "autologinMode", "")
        fileIo.writeIniFile("login", "passwd", "")
        fileIo.writeIniFile("login", "autologin", "0")
        wait(0)
    }

    function test_putOff_data() {
        return [
            { tag: "暂不", button: "updateLaterButton" },
            { tag: "closed", button: "closeButton" }
        ]
    }
    // The sign-in does not wait for the answer: the fields are saved and the
    // sign-in starts at the click; the offer comes beside it, and putting it
    // off saves the fields again (as they are then).
    function test_putOff(row) {
        var raised = raiseVersion()
        createLogin()
        var signIn = spyOn(login, "loginSuccess")
        fillIn(login, "lina", "later&pw")
        login.loginClicked()
        compare(signIn.count, 1)
        compare(signIn.signalArguments[0][0], "later&pw")
        verifySaved("lina", "later&pw")
        tryVerify(function () { return login.versionWindow !== null }, 15000)
        verifyOffer(login.versionWindow, raised)
        login.userText = "lina2"
        clickIn(login.versionWindow, row.button)
        compare(login.versionWindow, null)
        compare(signIn.count, 1)
        verifySaved("lina2", "later&pw")
        signIn.destroy()
    }

    function test_nothingToOffer_data() {
        return [
            { tag: "same version", portal: "2018.10.18.8" },
            { tag: "older version", portal: "2018.10.18.7" },
            { tag: "build 10 of an older day", portal: "2018.10.17.10" },
            { tag: "no answer", portal: "" }
        ]
    }
    // Without a newer client nothing is offered; the fields are saved and
    // the sign-in goes on.
    function test_nothingToOffer(row) {
        if (row.portal !== "")
            verify(portalGet("/demo/setVersion?version=" + row.portal).flag)
        else
            fileIo.writeIniFile("login", "oatestnet", testUnusedUrl)
        createLogin()
        var signIn = spyOn(login, "loginSuccess")
        fillIn(login, "chenjing", "same&pw")
        login.loginClicked()
        tryCompare(signIn, "count", 1, 15000)
        compare(login.versionWindow, null)
        verifySaved("chenjing", "same&pw")
        signIn.destroy()
    }

    function test_updateNow_data() {
        return [
            { tag: "updater starts", updater: "fake", quits: 1 },
            { tag: "no updater", updater: "missing", quits: 0 }
        ]
    }
    // "立即" hands the package's address to the updater and asks to end the
    // program; when the updater cannot start the screen says so and the
    // program stays.
    function test_updateNow(row) {
        var raised = raiseVersion()
        createLogin()
        login.versionCheck.updaterPath = row.updater === "fake" ? fakeUpdater() : missingUpdater
        var signIn = spyOn(login, "loginSuccess")
        var quits = spyOn(login, "quitForUpdate")
        var failed = spyOn(login, "updaterFailed")
        fillIn(login, "wangfang", "now&pw")
        login.loginClicked()
        tryVerify(function () { return login.versionWindow !== null }, 15000)
        verifyOffer(login.versionWindow, raised)
        clickIn(login.versionWindow, "updateNowButton")
        compare(login.versionWindow, null)
        compare(quits.count, row.quits)
        compare(failed.count, 1 - row.quits)
        if (row.quits)
            verifyUpdaterStarted(raised[1])
        // The sign-in went on beside the check; ending the program logs it out.
        compare(signIn.count, 1)
        signIn.destroy()
        quits.destroy()
        failed.destroy()
    }

    function test_rootWindow_data() {
        return [
            { tag: "automatic login, 暂不", auto: true, user: "zhangwei", button: "updateLaterButton",
              updater: "fake", ends: 0, notice: false },
            { tag: "automatic login, 立即", auto: true, user: "liuyang", button: "updateNowButton",
              updater: "fake", ends: 1, notice: false },
            { tag: "automatic login, 立即 without updater", auto: true, user: "chenjing",
              button: "updateNowButton", updater: "missing", ends: 0, notice: true },
            { tag: "login button, 立即", auto: false, user: "lina", button: "updateNowButton",
              updater: "fake", ends: 1, notice: false },
            { tag: "login button, 立即 without updater", auto: false, user: "wangfang",
              button: "updateNowButton", updater: "missing", ends: 0, notice: true }
        ]
    }
    // The root window: the automatic login signs in while its own check
    // offers the update; the login screen's offer is wired to the window's
    // ending and notice.
    function test_rootWindow(row) {
        var raised = raiseVersion()
        if (row.auto) {
            configure("2", row.user)
            fileIo.writeIniFile("login", "passwd", "123456")
        }
        createRoot()
        var updater = row.updater === "fake" ? fakeUpdater() : missingUpdater
        root.clientVersionCheck.updaterPath = updater
        root.loginScreen.versionCheck.updaterPath = updater
        var box
        if (row.auto) {
            tryVerify(function () { return root.versionmesageObj !== null && root.versionmesageObj !== undefined },
                      15000)
            box = root.versionmesageObj
            // The sign-in does not wait for the answer.
            tryVerify(function () { return root.mainPanel.jsessionid !== "" }, 15000)
        } else {
            fillIn(root.loginScreen, row.user, "123456")
            root.loginScreen.loginClicked()
            tryVerify(function () { return root.loginScreen.versionWindow !== null }, 15000)
            box = root.loginScreen.versionWindow
        }
        verifyOffer(box, raised)
        clickIn(box, row.button)
        compare(root.versionmesageObj, null)
        compare(root.loginScreen.versionWindow, null)
        compare(ends, row.ends)
        compare(root.notice.visible, row.notice)
        if (row.notice)
            compare(root.notice.messageText, "升级程序无法启动")
        if (row.ends)
            verifyUpdaterStarted(raised[1])
        if (row.auto)
            verify(root.mainPanel.jsessionid !== "")
    }
}
