import QtQuick 2.15

// Checkable text entry with an icon (menu entries of the settings window).
Rectangle {
    id: button
    property string text: ""
    property url iconSources
    // The icon's size: an SVG is drawn at it in device pixels.
    property size iconSize: Qt.size(18, 18)
    property color normalcolor: "transparent"
    property color checkedcolor: "#ffffff"
    property bool checked: false
    signal clicked()
    implicitWidth: 150
    implicitHeight: 36
    color: checked ? checkedcolor : area.containsMouse ? "#e3e3e3" : normalcolor

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 16
        spacing: 8
        Image { source: button.iconSources; sourceSize: button.iconSize; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: button.text
            font.family: "微软雅黑"
            font.pixelSize: 13
            color: button.checked ? "#168ADA" : "#333333"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: { button.checked = true; button.clicked() }
    }
}
