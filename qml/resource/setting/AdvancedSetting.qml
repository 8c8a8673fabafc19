import QtQuick 2.15
import QtQuick.Controls 2.15
import FileIo 1.0

// Language page. Both choices load the Chinese catalogue; the stored choice
// is remembered and shown.
Item {
    id: page
    property alias chineseChecked: chinese.checked

    FileIo { id: fileIo }

    Component.onCompleted: {
        var language = fileIo.readIniFile("advanced", "language")
        translator.load("zh")
        if (language === "zh")
            chinese.checked = true
        else
            english.checked = true
    }
    Connections {
        target: translator
        function onLanguageChanged(filename) { console.log("test-----test") }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Text { text: qsTranslate("AdvancedSetting", "语言选择"); font.pixelSize: 14; font.bold: true }
        RadioButton {
            id: chinese
            text: qsTranslate("AdvancedSetting", "中文")
            onClicked: { fileIo.writeIniFile("advanced", "language", "zh"); translator.load("zh") }
        }
        RadioButton {
            id: english
            text: qsTranslate("AdvancedSetting", "English")
            onClicked: { fileIo.writeIniFile("advanced", "language", "en"); translator.load("zh") }
        }
        Row {
            spacing: 10
            Button {
                text: qsTranslate("AdvancedSetting", "保存")
                onClicked: fileIo.writeIniFile("advanced", "language", chinese.checked ? "zh" : "en")
            }
            Button { text: "关闭" }
        }
    }
}
