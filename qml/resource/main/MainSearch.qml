import QtQuick 2.15

// The search overlay over the panel: the portal's search page for the text.
Rectangle {
    id: overlay
    color: "white"
    visible: false
    property string strip: ""
    property alias view: page
    signal command(string msg1, string msg2, string msg3)

    function search(text) {
        page.url = portalClient.pageUrl("/tovrin/searchBox", [["search", text === "" ? " " : text]])
    }
    function close() {
        visible = false
        page.url = "about:blank"
    }

    PortalView {
        id: page
        anchors.fill: parent
        onBridgeCommand: overlay.command(msg1, msg2, msg3)
    }
}
