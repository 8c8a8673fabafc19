import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "../common"

// "连接诊断": the plain text of connectionDiagnostics (portal, XMPP
// connection, history, transfers), read-only, kept up to date, and "复制"
// puts it on the clipboard. The close button asks the owner to destroy the
// window (deleteitem).
Window {
    id: diag
    title: "连接诊断"
    width: 860
    height: 600
    minimumWidth: 360
    minimumHeight: 240
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2
    color: "white"

    // The object that gathers the text (the context object by default).
    property var source: connectionDiagnostics
    property bool copied: false

    signal deleteitem()

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "#cccccc"
        z: 10
    }

    Rectangle {
        id: header
        width: parent.width
        height: 28
        color: "#169ADA"
        MouseArea {
            anchors.fill: parent
            property point pressPoint
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                diag.x += mouse.x - pressPoint.x
                diag.y += mouse.y - pressPoint.y
            }
        }
        Text {
            objectName: "titleText"
            text: diag.title
            color: "white"
            font.family: "微软雅黑"
            font.pixelSize: 12
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 1
            anchors.top: parent.top
            anchors.topMargin: 1
            ControlButton {
                objectName: "minimizeButton"
                width: 28; height: 27
                normalImage: "qrc:/resource/images/login/min.svg"
                onClicked: diag.showMinimized()
            }
            ControlButton {
                objectName: "closeButton"
                width: 28; height: 27
                normalImage: "qrc:/resource/images/login/close.svg"
                onClicked: diag.deleteitem()
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.top: header.bottom
        anchors.bottom: footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        clip: true
        TextArea {
            id: report
            objectName: "reportText"
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: diag.source ? diag.source.text : ""
            color: "#333333"
            font.family: "monospace"
            font.pixelSize: 12
            background: Rectangle { color: "#FAFAFA"; border.color: "#e0e0e0" }
        }
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44
        Text {
            objectName: "copiedText"
            visible: diag.copied
            text: "已复制到剪贴板"
            color: "#22916a"
            font.family: "微软雅黑"
            font.pixelSize: 12
            anchors.right: copyButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        CustomButton {
            id: copyButton
            objectName: "copyButton"
            width: 70
            height: 25
            text: "复制"
            fillColor: "#169ADA"
            anchors.right: closeButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            onClicked: {
                diag.source.copyToClipboard()
                diag.copied = true
            }
        }
        CustomButton {
            id: closeButton
            objectName: "closeDiagnosticsButton"
            width: 70
            height: 25
            text: "关闭"
            fillColor: "#9a9a9a"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            onClicked: diag.deleteitem()
        }
    }

    Connections {
        target: diag.source
        function onChanged() { diag.copied = false }
    }
}
