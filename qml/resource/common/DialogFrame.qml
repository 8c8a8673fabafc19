import QtQuick 2.15
import QtQuick.Window 2.15

// The look shared by the confirmation dialog and the notice box: a blue
// header with "提示", a hint icon with the text, two buttons at the bottom right.
Window {
    id: dialog
    property string messageText: ""
    property string sureText: "确认"
    property string cancelText: "取消"
    property bool sureVisible: true
    signal sureClicked()
    signal cancelClicked()
    signal closeClicked()

    title: "提示"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    // Modal to the window it belongs to (its transient parent), not to the
    // whole application: an application-modal notice also blocks the tray
    // icon, whose menu is the way out of the program.
    modality: Qt.WindowModal
    width: 270
    height: 190
    x: (Screen.desktopAvailableWidth - 270) / 2
    y: (Screen.desktopAvailableHeight - 190) / 2
    color: "white"

    MouseArea {
        anchors.fill: parent
        property point pressPoint
        onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
        onPositionChanged: {
            dialog.x += mouse.x - pressPoint.x
            dialog.y += mouse.y - pressPoint.y
        }
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "#168ADA"
    }
    Rectangle {
        id: header
        width: parent.width
        height: 28
        color: "#168ADA"
        Image {
            id: infoIcon
            source: "qrc:/resource/images/common/info.svg"
            sourceSize: Qt.size(18, 18)
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "提示"
            color: "white"
            font.family: "微软雅黑"
            font.pixelSize: 12
            anchors.left: infoIcon.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
        }
        ControlButton {
            objectName: "closeButton"
            width: 28
            height: 28
            anchors.right: parent.right
            normalImage: "qrc:/resource/images/common/close.svg"
            onClicked: dialog.closeClicked()
        }
    }
    Row {
        anchors.top: header.bottom
        anchors.bottom: buttons.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 10
        Image {
            source: "qrc:/resource/images/common/hint.svg"
            sourceSize: Qt.size(28, 28)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "messageLabel"
            width: parent.width - 40
            text: dialog.messageText
            color: "#666666"
            font.family: "微软雅黑"
            font.pixelSize: 16
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 10
        CustomButton {
            objectName: "sureButton"
            width: 60
            height: 24
            text: dialog.sureText
            visible: dialog.sureVisible
            onClicked: dialog.sureClicked()
        }
        CustomButton {
            objectName: "cancelButton"
            width: 60
            height: 24
            text: dialog.cancelText
            fillColor: dialog.sureVisible ? "#9aa5b1" : "#168ADA"
            onClicked: dialog.cancelClicked()
        }
    }
}
