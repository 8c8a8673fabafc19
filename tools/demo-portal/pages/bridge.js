// The client's script bridge. Inside the client the page reaches the object
// "interface" over the web channel and calls zuv_sms(a, b, c) with three
// strings, the third being the command word. In a plain browser there is no
// channel: send() returns false and links behave as ordinary links.
var portalBridge = (function () {
  "use strict";
  var target = null;
  var pending = [];
  var started = false;
  // The channel is opened as soon as the client's transport is there: at
  // once as a rule, or later, when the view got its channel after this
  // script ran (a busy machine).
  function start() {
    if (started) { return true; }
    if (typeof qt === "undefined" || !qt.webChannelTransport || typeof QWebChannel === "undefined") {
      return false;
    }
    started = true;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      target = channel.objects["interface"] || null;
      var calls = pending;
      pending = [];
      calls.forEach(function (args) {
        if (target) { target.zuv_sms(args[0], args[1], args[2]); }
      });
    });
    return true;
  }
  start();
  return {
    inClient: function () { return start(); },
    // Calls made before the channel is up are delivered once it is.
    send: function (a, b, c) {
      if (!start()) { return false; }
      var args = [String(a), String(b), String(c)];
      if (target) {
        target.zuv_sms(args[0], args[1], args[2]);
      } else {
        pending.push(args);
      }
      return true;
    },
    // Message logs: pictures open in the client's preview, files are fetched
    // into its cache and shown in the file manager; in a browser the links
    // just open.
    sendLogLinks: function (log) {
      var self = this;
      log.addEventListener("click", function (ev) {
        var picture = ev.target.closest("a[data-img]");
        if (picture) {
          if (self.send(picture.getAttribute("data-img"), picture.getAttribute("data-name"), "SEND_IMG_URL")) {
            ev.preventDefault();
          }
          return;
        }
        var file = ev.target.closest("a[data-file]");
        if (file && self.send(file.getAttribute("data-file"), file.getAttribute("data-name"), "SEND_MESSAGE_URL")) {
          ev.preventDefault();
        }
      });
    },
    // Links that open a portal page in a child window of the client:
    // data-child is its address relative to the portal (the client puts the
    // portal's address in front), data-title the window's title. In a
    // browser they open as links.
    childLinks: function (root) {
      var self = this;
      root.addEventListener("click", function (ev) {
        var link = ev.target.closest("a[data-child]");
        if (link && self.send(link.getAttribute("data-child"), link.getAttribute("data-title"), "web_child_url")) {
          ev.preventDefault();
        }
      });
    }
  };
})();
