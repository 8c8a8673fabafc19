import QtQuick 2.15
import QtWebEngine 1.10
import QtWebChannel 1.0
import "../interface"

// A portal page with the script bridge published as "interface". Script
// dialogs are answered at once and the page gets no context menu.
WebEngineView {
    id: view
    signal bridgeCommand(string msg1, string msg2, string msg3)

    webChannel: WebChannel { registeredObjects: [bridge] }

    Interface {
        id: bridge
        WebChannel.id: "interface"
        onGetDataSignal: view.bridgeCommand(msg1, msg2, msg3)
    }

    onContextMenuRequested: request.accepted = true
    onJavaScriptDialogRequested: { request.accepted = true; request.dialogAccept() }
    onFileDialogRequested: { request.accepted = true; request.dialogReject() }
    onAuthenticationDialogRequested: { request.accepted = true; request.dialogReject() }
    onNewViewRequested: Qt.openUrlExternally(request.requestedUrl)
}
