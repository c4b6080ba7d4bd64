// The benchmark's extension: answers every request through kvbridge with
// the request text itself, and sends back every message of the bare echo
// host as it comes, so that both paths cost the browser the same work.
if (typeof importScripts === "function" && typeof korvel === "undefined") importScripts("korvel.js");

const runtime = (typeof browser !== "undefined" && browser.runtime) ? browser.runtime : chrome.runtime;

fetch(runtime.getURL("config.json"))
  .then((response) => response.json())
  .then(async (config) => {
    const bridge = korvel.connect();
    const si = bridge.si;
    si.setCommandListener((command) => si.setCommandResult(command.clientId, command.request));
    await si.initServer(config.port);
    const echo = runtime.connectNative("org.korvel.bench_echo");
    echo.onMessage.addListener((message) => echo.postMessage(message));
  })
  .catch((e) => console.log(`bench: ${e.message}`));
