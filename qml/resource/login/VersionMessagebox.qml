import QtQuick 2.15
import QtQuick.Window 2.15
import "../common"

// The offer of a newer client: "立即" asks for the update, "暂不" puts it
// off, the close button closes the window. It never closes itself: the
// caller creates it, connects the signals and destroys it.
Window {
    id: box
    property string messageText: ""
    property string version: ""
    property string versionDownurl: ""
    signal sigSure(string version, string versiondownurl)
    signal sigCancel()
    signal deleteitem()

    title: "发现新版本"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    modality: Qt.ApplicationModal
    width: 380
    height: 300
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2
    color: "white"

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "#c4ccd4"
        z: 1
    }

    Rectangle {
        id: titleBar
        width: parent.width
        height: 30
        color: "#e8ecf0"

        // The window is moved by its title bar.
        MouseArea {
            anchors.fill: parent
            property point pressPoint
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                box.x += mouse.x - pressPoint.x
                box.y += mouse.y - pressPoint.y
            }
        }
        Image {
            id: logo
            source: "qrc:/resource/images/login/update_logo.svg"
            sourceSize: Qt.size(18, 18)
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "titleLabel"
            text: box.title
            color: "#333333"
            font.family: "微软雅黑"
            font.pixelSize: 13
            anchors.left: logo.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
        }
        ControlButton {
            objectName: "closeButton"
            width: 30
            height: 30
            anchors.right: parent.right
            normalImage: "qrc:/resource/images/login/update_close.svg"
            hoverImage: "qrc:/resource/images/login/update_close_hover.svg"
            iconSize: Qt.size(12, 12)
            onClicked: box.deleteitem()
        }
    }

    Text {
        objectName: "messageLabel"
        anchors.top: titleBar.bottom
        anchors.bottom: buttons.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 20
        text: box.messageText
        color: "#333333"
        font.family: "微软雅黑"
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    Row {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        spacing: 40
        CustomButton {
            objectName: "updateNowButton"
            width: 90
            height: 30
            text: "立即"
            onClicked: box.sigSure(box.version, box.versionDownurl)
        }
        CustomButton {
            objectName: "updateLaterButton"
            width: 90
            height: 30
            text: "暂不"
            fillColor: "#9aa5b1"
            onClicked: box.sigCancel()
        }
    }

    Shortcut {
        sequence: "Esc"
        onActivated: box.deleteitem()
    }
}
