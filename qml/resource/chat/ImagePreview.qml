import QtQuick 2.15
import QtQuick.Window 2.15
import FileIo 1.0
import "../common"
import "../js/chatitem.js" as Item

// One picture, larger: save it, turn it a quarter clockwise per click.
Window {
    id: preview
    property string imgSource: ""
    property int windowWidth: 424
    property int windowHeight: 372
    property int angle: 0
    signal deleteitem()

    FileIo { id: fileIo }

    title: "图片预览"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: windowWidth
    height: windowHeight
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2
    color: "#2b2b2b"

    property bool maximised: false
    function toggleMaximised() {
        if (maximised)
            showNormal()
        else
            showMaximized()
        maximised = !maximised
    }

    // Asks where to keep the picture and downloads it there.
    function save() {
        var target = fileIo.savePicture(Item.nameFromFileUrl(imgSource))
        if (target !== "")
            downLoadManager.downloadPicture(imgSource, target)
        return target
    }
    function rotate() { angle = (angle + 90) % 360 }

    Rectangle {
        id: titleBar
        width: parent.width
        height: 36
        color: "#1f1f1f"
        MouseArea {
            anchors.fill: parent
            property point pressPoint
            onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                preview.x += mouse.x - pressPoint.x
                preview.y += mouse.y - pressPoint.y
            }
            onDoubleClicked: preview.toggleMaximised()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            text: preview.title
            color: "white"
            font.pixelSize: 13
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            TitleButton { label: "—"; onClicked: preview.showMinimized() }
            TitleButton { label: preview.maximised ? "❐" : "□"; onClicked: preview.toggleMaximised() }
            TitleButton { objectName: "closeButton"; label: "✕"; onClicked: preview.deleteitem() }
        }
    }

    Image {
        id: picture
        objectName: "previewImage"
        anchors.centerIn: parent
        width: Math.max(10, preview.width - 270)
        height: Math.max(10, preview.height - 270)
        source: preview.imgSource
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        rotation: preview.angle
        Behavior on rotation { RotationAnimation { duration: 120; direction: RotationAnimation.Clockwise } }
    }
    Text {
        anchors.centerIn: parent
        visible: picture.status === Image.Error
        text: "图片无法加载"
        color: "#bbbbbb"
        font.pixelSize: 13
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 16
        CustomButton { objectName: "saveButton"; width: 70; height: 28; text: "保存"; onClicked: preview.save() }
        CustomButton { objectName: "rotateButton"; width: 70; height: 28; text: "旋转"; onClicked: preview.rotate() }
    }

    component TitleButton: Rectangle {
        property string label: ""
        signal clicked()
        width: 36; height: 30
        color: area.containsMouse ? "#444444" : "transparent"
        Text { anchors.centerIn: parent; text: parent.label; color: "white"; font.pixelSize: 13 }
        MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: parent.clicked() }
    }
}
