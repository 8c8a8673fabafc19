import QtQuick 2.15
import QtQuick.Window 2.15
import "../common"

// "关于": the program's name, version, maker and web site. The close button
// and "关闭" ask the owner to destroy the window (deleteitem).
Window {
    id: about
    title: "关于SolvaneOATovrin"
    width: 380
    height: 286
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2
    color: "#169ADA"

    property string version: "2018.10.18.8"
    property string siteUrl: "https://www.example.com"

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
        color: "transparent"
        MouseArea {
            anchors.fill: parent
            property point pressPoint
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                about.x += mouse.x - pressPoint.x
                about.y += mouse.y - pressPoint.y
            }
        }
        Image {
            id: headerIcon
            source: "qrc:/resource/images/main/bars/logo.svg"
            sourceSize: Qt.size(16, 16)
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "titleText"
            text: about.title
            color: "white"
            font.family: "微软雅黑"
            font.pixelSize: 12
            anchors.left: headerIcon.right
            anchors.leftMargin: 6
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
                onClicked: about.showMinimized()
            }
            ControlButton {
                objectName: "closeButton"
                width: 28; height: 27
                normalImage: "qrc:/resource/images/login/close.svg"
                onClicked: about.deleteitem()
            }
        }
    }

    Image {
        id: banner
        objectName: "banner"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 1
        anchors.rightMargin: 1
        height: 96
        source: "qrc:/resource/images/main/bars/banner.svg"
        sourceSize: Qt.size(378, 96)
    }

    Rectangle {
        anchors.top: banner.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 1
        anchors.topMargin: 0
        color: "#FAFAFA"

        Column {
            anchors.top: parent.top
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.leftMargin: 24
            spacing: 6
            Text {
                objectName: "versionText"
                text: "SolvaneOATovrin版本号: " + about.version
                color: "#333333"
                font.family: "微软雅黑"
                font.pixelSize: 12
            }
            Text {
                objectName: "companyText"
                text: "演示科技有限公司"
                color: "#555555"
                font.family: "微软雅黑"
                font.pixelSize: 12
            }
            Text {
                objectName: "rightsText"
                text: "版权所有 © 2018-2026"
                color: "#555555"
                font.family: "微软雅黑"
                font.pixelSize: 12
            }
            Text {
                objectName: "siteLink"
                text: "官方网站: " + about.siteUrl.replace(/^https?:\/\//, "")
                color: siteArea.containsMouse ? "#0f6fb8" : "#169ADA"
                font.family: "微软雅黑"
                font.pixelSize: 12
                font.underline: siteArea.containsMouse
                MouseArea {
                    id: siteArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally(about.siteUrl)
                }
            }
        }

        CustomButton {
            objectName: "closeAboutButton"
            width: 70
            height: 25
            text: "关闭"
            fillColor: "#169ADA"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            onClicked: about.deleteitem()
        }
    }
}
