import QtQuick 2.15

// Framed single-line input with a hint and a prefix picture.
Rectangle {
    id: input
    property alias text: field.text
    property alias hint: hintText.text
    property alias echoMode: field.echoMode
    property url prefixImage
    property size prefixSize: Qt.size(20, 20)
    property color textColor: "white"
    property color hintColor: "#C8D9F3"
    property alias field: field
    signal accepted()
    implicitHeight: 40
    radius: 5
    color: "#5d99e2"
    border.color: field.activeFocus ? "#ffffff" : "#9BC0EC"

    Image {
        id: prefix
        source: input.prefixImage
        sourceSize: input.prefixSize
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        visible: source != ""
    }
    TextInput {
        id: field
        anchors.left: prefix.visible ? prefix.right : parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        color: input.textColor
        font.family: "微软雅黑"
        font.pixelSize: 16
        clip: true
        selectByMouse: true
        passwordCharacter: "●"
        onAccepted: input.accepted()
    }
    Text {
        id: hintText
        anchors.fill: field
        verticalAlignment: Text.AlignVCenter
        color: input.hintColor
        font: field.font
        visible: field.text === ""
    }
    // No context menu on the fields.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
    }
}
