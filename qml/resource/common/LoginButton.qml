import QtQuick 2.15

// The login screen's large button.
Rectangle {
    id: button
    property string text: ""
    property url normalImage
    property url hoverImage
    signal clicked()
    implicitWidth: 240
    implicitHeight: 40
    radius: 5
    color: area.pressed ? "#0f5fb8" : area.containsMouse ? "#4d9af0" : "#3b8cea"
    border.color: "#9BC0EC"

    Image {
        anchors.fill: parent
        source: area.containsMouse && button.hoverImage != "" ? button.hoverImage : button.normalImage
        visible: source != ""
    }
    Text {
        anchors.centerIn: parent
        text: button.text
        color: "white"
        font.family: "微软雅黑"
        font.pixelSize: 16
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
