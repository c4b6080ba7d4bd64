"""One QtWebKit page, driven line by line from standard input.

Run by engine_session.py under Xvfb, never by hand. Each input line is a JSON
array [operation, argument]; each output line is a JSON array [kind, value]:

  ["load", path]     load the HTML file        -> ["loaded", true|false]
  ["eval", script]   evaluate in the page      -> ["eval", result]
  ["unload", null]   leave the page for a blank one, which destroys its
                     plug-in instances          -> ["unloaded", null]
  ["quit", null]     end the program (also at the end of the input)

Console messages arrive as ["console", text] whenever the page writes them.
"""

import json
import os
import sys

from PyQt5.QtCore import QSocketNotifier, QUrl
from PyQt5.QtWebKit import QWebSettings
from PyQt5.QtWebKitWidgets import QWebPage, QWebView
from PyQt5.QtWidgets import QApplication


def emit(kind, value):
    sys.stdout.write(json.dumps([kind, value]) + "\n")
    sys.stdout.flush()


class Page(QWebPage):
    def javaScriptConsoleMessage(self, message, line, source):
        emit("console", message)


class Driver:
    def __init__(self, app):
        self.app = app
        settings = QWebSettings.globalSettings()
        settings.setAttribute(QWebSettings.PluginsEnabled, True)
        settings.setAttribute(QWebSettings.JavascriptEnabled, True)
        settings.setAttribute(QWebSettings.LocalStorageEnabled, True)
        self.view = QWebView()
        self.page = Page(self.view)
        self.view.setPage(self.page)
        self.view.resize(640, 480)
        self.view.show()
        self.unloading = False
        self.page.mainFrame().loadFinished.connect(self.loaded)
        self.input = b""
        self.notifier = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
        self.notifier.activated.connect(self.readable)

    def loaded(self, ok):
        if self.unloading:
            self.unloading = False
            emit("unloaded", None)
        else:
            emit("loaded", bool(ok))

    def readable(self, _fd):
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            self.notifier.setEnabled(False)
            self.app.quit()
            return
        self.input += chunk
        while b"\n" in self.input:
            line, self.input = self.input.split(b"\n", 1)
            if line.strip():
                self.run(json.loads(line.decode("utf-8")))

    def run(self, command):
        operation, argument = command
        if operation == "load":
            self.page.mainFrame().load(QUrl.fromLocalFile(argument))
        elif operation == "eval":
            emit("eval", self.page.mainFrame().evaluateJavaScript(argument))
        elif operation == "unload":
            self.unloading = True
            self.page.mainFrame().setHtml("<html><body></body></html>")
        elif operation == "quit":
            self.app.quit()
        else:
            emit("error", "unknown operation " + operation)


def main():
    app = QApplication(["webkit_page"])
    driver = Driver(app)
    app.exec_()
    # The view and its page go before the application, so that the plug-in
    # instances still on the page are destroyed while the engine runs.
    driver.view.close()
    del driver
    emit("quit", None)


if __name__ == "__main__":
    main()
