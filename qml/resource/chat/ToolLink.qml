import QtQuick 2.15
import QtQuick.Controls 2.15

// A link of a conversation window's toolbar.
Rectangle {
    property string label: ""
    property string tip: ""
    property color textColor: "#2c5d9e"
    signal clicked()
    width: linkText.implicitWidth + 16
    height: 30
    color: linkArea.containsMouse ? "#dde6f1" : "transparent"
    Text {
        id: linkText
        anchors.centerIn: parent
        text: parent.label
        font.pixelSize: 13
        color: parent.textColor
    }
    MouseArea {
        id: linkArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: parent.clicked()
    }
    ToolTip.visible: tip !== "" && linkArea.containsMouse
    ToolTip.delay: 600
    ToolTip.text: tip
}
