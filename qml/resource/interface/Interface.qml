import QtQuick 2.15

// The bridge object a portal page reaches as "interface" on its web channel.
QtObject {
    signal getDataSignal(string msg1, string msg2, string msg3)

    function zuv_sms(param1, param2, param3) {
        getDataSignal(String(param1), String(param2), String(param3))
    }
}
