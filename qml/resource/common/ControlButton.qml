import QtQuick 2.15

// Image button: the hover picture replaces the normal one under the pointer.
Item {
    id: button
    property url normalImage
    property url hoverImage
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
