import QtQuick 2.15
import QtQuick.Window 2.15

// A page that the search page opened in a window of its own. Its page may
// close it; a further window it asks for opens the portal's navigation page
// in the browser. It destroys itself when closed.
Window {
    id: webwindow
    property string strTitle: ""
    property alias webView: page
    property int webWidth: 800
    property int webHeight: 560
    property int pageFlags: Qt.Window

    title: strTitle
    flags: pageFlags
    width: webWidth
    height: webHeight
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2
    onClosing: webwindow.destroy()

    PortalView {
        id: page
        anchors.fill: parent
        newWindowHandler: function (request) {
            Qt.openUrlExternally(portalClient.pageUrl("/main", [["lang", "zh_CN"]], true))
        }
        onWindowCloseRequested: webwindow.close()
    }
}
