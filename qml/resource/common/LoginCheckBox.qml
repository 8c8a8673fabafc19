import QtQuick 2.15
import QtQuick.Controls 2.15

// Small check box: white on the blue login screen, grey on white pages.
CheckBox {
    id: box
    property color frameColor: "white"
    property color markColor: "#2772CD"
    property color textColor: "white"
    padding: 0
    spacing: 6
    font.family: "微软雅黑"
    font.pixelSize: 13
    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: box.leftPadding
        y: (box.height - height) / 2
        radius: 2
        color: box.checked ? box.frameColor : "transparent"
        border.color: box.frameColor
        Text {
            anchors.centerIn: parent
            text: "✓"
            color: box.markColor
            font.pixelSize: 12
            font.bold: true
            visible: box.checked
        }
    }
    contentItem: Text {
        text: box.text
        font: box.font
        color: box.textColor
        leftPadding: box.indicator.width + box.spacing
        verticalAlignment: Text.AlignVCenter
    }
}
