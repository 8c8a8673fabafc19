import QtQuick 2.15
import QtQuick.Window 2.15

// Notice box: shows messageText; every button hides it.
DialogFrame {
    id: box
    visible: false
    // Wide enough for its text, placed as if it had the dialog's width.
    width: messageText.length * 16 + 70
    x: (Screen.desktopAvailableWidth - 270) / 2
    signal dismissed()

    function dismiss() { visible = false; dismissed() }
    onSureClicked: dismiss()
    onCancelClicked: dismiss()
    onCloseClicked: dismiss()
}
