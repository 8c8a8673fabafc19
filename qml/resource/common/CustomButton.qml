import QtQuick 2.15

// Push button drawn with pictures (or a flat fill) and a white caption.
Rectangle {
    id: button
    property string text: ""
    property url normalImage
    property url hoverImage
    property color fillColor: "#168ADA"
    signal clicked()
    implicitWidth: 60
    implicitHeight: 24
    radius: 3
    color: area.pressed ? Qt.darker(fillColor, 1.2) : area.containsMouse ? Qt.lighter(fillColor, 1.1) : fillColor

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
        font.pixelSize: 12
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
