import QtQuick 2.15

// Confirmation dialog. It never closes itself: the caller creates it,
// connects the signals and destroys it.
DialogFrame {
    id: dialog
    property string pageId: ""
    property bool isSure: false
    signal sigSure(string id)
    signal sigCancel()
    signal deleteitem()

    sureVisible: !isSure
    cancelText: isSure ? "确认" : qsTranslate("MessageDailog", "取消")
    onSureClicked: sigSure(pageId)
    onCancelClicked: sigCancel()
    onCloseClicked: deleteitem()
}
