import QtQuick 2.15
import QtQuick.Controls 2.15
import "../common"

// One server address: an exclusive check box with its frame caption and the
// address field.
Column {
    id: field
    property string caption: ""
    property string description: ""
    property alias text: input.text
    property alias checked: box.checked
    property alias box: box
    property alias input: input
    signal editingDone()
    signal boxClicked()
    spacing: 4

    Row {
        spacing: 4
        LoginCheckBox {
            id: box
            text: field.caption
            frameColor: "#2772CD"
            markColor: "white"
            textColor: "#333333"
            onClicked: field.boxClicked()
        }
        Text {
            text: field.description
            color: "#666666"
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Row {
        spacing: 6
        leftPadding: 26
        Text {
            text: "域名或IP:"
            font.pixelSize: 12
            color: "#333333"
            anchors.verticalCenter: parent.verticalCenter
        }
        TextField {
            id: input
            width: 300
            height: 25
            font.pixelSize: 12
            topPadding: 2
            bottomPadding: 2
            selectByMouse: true
            onEditingFinished: field.editingDone()
        }
    }
}
