import QtQuick 2.15

// Checkable image button.
Item {
    id: button
    property url normalIcon
    property url checkedIcon
    property url hoveredIcon
    property bool checked: false
    signal clicked()
    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.centerIn: parent
        source: button.checked ? button.checkedIcon
              : (area.containsMouse && button.hoveredIcon != "" ? button.hoveredIcon : button.normalIcon)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: { button.checked = !button.checked; button.clicked() }
    }
}
