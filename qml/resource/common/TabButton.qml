import QtQuick 2.15

// Checkable tab with a picture for each state and a caption.
Rectangle {
    id: tab
    property url normalSource
    property url checkeSource
    property string text: ""
    property bool checked: false
    signal clicked()
    implicitHeight: 36
    color: checked ? "#ffffff" : area.containsMouse ? "#eef4fc" : "#f5f7fa"

    Row {
        anchors.centerIn: parent
        spacing: 4
        Image {
            source: tab.checked ? tab.checkeSource : tab.normalSource
            visible: source != ""
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: tab.text
            font.family: "微软雅黑"
            font.pixelSize: 13
            color: tab.checked ? "#2772CD" : "#666666"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 2
        color: "#2772CD"
        visible: tab.checked
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tab.clicked()
    }
}
