import QtQuick 2.15
import QtQuick.Window 2.15
import "../main"

// A portal page in a window of its own (user details, the mail form, the
// room pages). Commands of its page about rooms are relayed to the panels
// (transData), and some of them close the window. It destroys itself when
// closed.
Window {
    id: webWindow
    property alias url: page.url
    signal bridgeCommand(string msg1, string msg2, string msg3)

    width: 800
    height: 560
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2
    onClosing: webWindow.destroy()

    PortalView {
        id: page
        anchors.fill: parent
        onBridgeCommand: {
            webWindow.bridgeCommand(msg1, msg2, msg3)
            if (transData.windowCommand(msg1, msg2, msg3, String(page.url)))
                webWindow.close()
        }
    }
}
