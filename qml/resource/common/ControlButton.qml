import QtQuick 2.15

// Image button: the hover picture replaces the normal one under the pointer.
Item {
    id: button
    property url normalImage
    property url hoverImage
    // The picture's size: an SVG is drawn at it in device pixels.
    property size iconSize: Qt.size(16, 16)
    property string toolTipText: ""
    signal clicked()
    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: area.containsMouse ? "#33ffffff" : "transparent"
    }
    Image {
        id: image
        anchors.centerIn: parent
        sourceSize: button.iconSize
        source: area.containsMouse && button.hoverImage != "" ? button.hoverImage : button.normalImage
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
