import QtQuick 2.15
import QtQuick.Controls 2.15

// Image button with a caption below and a tooltip.
Item {
    id: button
    property url normalImage
    property url hoverImage
    property string textcontent: ""
    property string toolTipText: ""
    signal clicked()
    implicitWidth: Math.max(icon.implicitWidth, caption.implicitWidth) + 8
    implicitHeight: icon.implicitHeight + caption.implicitHeight + 4

    Image {
        id: icon
        anchors.horizontalCenter: parent.horizontalCenter
        source: area.containsMouse && button.hoverImage != "" ? button.hoverImage : button.normalImage
    }
    Text {
        id: caption
        anchors.top: icon.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        text: button.textcontent
        font.pixelSize: 12
        color: "#333333"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    ToolTip.visible: area.containsMouse && button.toolTipText !== ""
    ToolTip.text: button.toolTipText
    ToolTip.delay: 500
}
