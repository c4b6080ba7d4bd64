// The scripting-interface plug-in as page script sees it.
// Argument: a TCP port to start trying from.
kvhost.load("assert.js");

const CALL_FAILED = "Error calling method on NPObject.";
const si = embed("application/x-korvel-si-plugin");

section("properties of a fresh object", () => {
  equal(si.errorCode, 0, "errorCode");
  equal(si.errorDescription, "OK", "errorDescription");
  check(Number.isInteger(si.browserProcessId) && si.browserProcessId > 0, "browserProcessId is a pid");
  equal(si.noSuchProperty, undefined, "a missing property");
  check("initServer" in si && "errorCode" in si, "methods and properties are there");
  check(!("noSuchProperty" in si), "a missing name is not there");
});

section("argument errors reach script with the plug-in's text", () => {
  const prefix = "KorvelSI::initServer() ";
  const cases = [
    [[1.5], "Expecting integer port number or accepting pipe name, argument type is double"],
    [[true], "Expecting integer port number or accepting pipe name, argument type is bool"],
    [[{ port: 1 }], "Expecting integer port number or accepting pipe name, argument type is object"],
  ];
  for (const [args, description] of cases) {
    throws(() => si.initServer(...args), prefix + description, `initServer(${JSON.stringify(args)})`);
    equal(si.errorCode, -1, "errorCode after the failure");
    equal(si.errorDescription, description, "errorDescription after the failure");
  }
});

section("calls that need a server fail as in a browser, state kept", () => {
  throws(() => si.queryForCommands(), CALL_FAILED, "queryForCommands before initServer");
  throws(() => si.setCommandResult(1, "{}"), CALL_FAILED, "setCommandResult before initServer");
  equal(si.errorCode, -1, "errorCode unchanged by the silent failures");
});

section("an exception never leaks into the next call", () => {
  throws(() => si.initServer(2.5), /argument type is double$/, "failing call");
  // A silent failure right after must give the browser's own text.
  throws(() => si.queryForCommands(), CALL_FAILED, "the next, silently failing call");
  equal(si.stopServer(), undefined, "a succeeding call right after");
  equal(si.errorDescription.endsWith("double"), true, "the failure text is still the state");
});

section("read-only and missing members", () => {
  throws(() => { si.errorCode = 5; }, "Error setting property on NPObject.", "assigning errorCode");
  equal(si.errorCode, -1, "errorCode unchanged");
  throws(() => { si.expando = 1; }, "Error setting property on NPObject.", "adding a property");
  throws(() => si(), CALL_FAILED, "calling the top object");
  throws(() => new si(), CALL_FAILED, "new on the top object");
  throws(() => Object.keys(si), "Error enumerating properties on NPObject.", "enumerating");
  throws(() => si.noSuchMethod(), /is not a function/, "a missing method");
});

section("serving: the iterator drains to undefined", () => {
  let port = Number(kvhost.args[0] || 47310);
  let started = false;
  for (let attempt = 0; attempt < 20 && !started; attempt++, port++) {
    try {
      si.initServer(port);
      started = true;
    } catch (e) {
      equal(e.message, "KorvelSI::initServer() Can not start server (maybe port in use)", "start failure");
    }
  }
  check(started, "a TCP server started");
  equal(si.errorCode, 0, "errorCode after the start");
  equal(si.errorDescription, "OK", "errorDescription after the start");
  throws(() => si.initServer(port + 1), "KorvelSI::initServer() Can not initilize Server already initialized",
         "a second initServer");
  const commands = si.queryForCommands();
  equal(si.errorCode, 0, "errorCode after queryForCommands");
  for (let i = 0; i < 3; i++) equal(commands.next(), undefined, `next() #${i + 1} of an empty poll`);
  equal(commands.count, undefined, "a property of the iterator");
  const next = commands.next;
  equal(next(), undefined, "next() taken off its object still calls it");
  equal(si.setCommandResult(12345, "{\"ok\":true}"), undefined, "a result for an id no client has");
  si.stopServer();
  si.stopServer();
  throws(() => si.queryForCommands(), CALL_FAILED, "queryForCommands after stopServer");
});

done();
