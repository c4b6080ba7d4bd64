// Command objects as page script sees them. Serves a TCP port (argument);
// every request is checked and answered with {"failures":N,"request":TEXT}.
// The request {"cmd":"stop"} stops the server and ends the page: a Command
// kept after stopServer still reads.
kvhost.load("assert.js");

const si = embed("application/x-korvel-si-plugin");
si.initServer(Number(kvhost.args[0]));
console.log("serving");

let kept = null;
const poll = setInterval(() => {
  const commands = si.queryForCommands();
  for (let command = commands.next(); command !== undefined; command = commands.next()) {
    const before = failures;
    const request = command.request;
    section("a command", () => {
      equal(command.request, request, "request read twice");
      equal(typeof command.clientId, "number", "clientId type");
      equal(command.clientId | 0, command.clientId, "clientId is an int32 (an id above 2^31 reads negative)");
      equal(command.other, undefined, "a property a command does not have");
      throws(() => { command.clientId = 1; }, "Error setting property on NPObject.", "assigning clientId");
      throws(() => command.request(), /is not a function/, "calling a property");
    });
    kept = command;
    si.setCommandResult(command.clientId, JSON.stringify({ failures: failures - before, request }));
    if (request.includes('"stop"')) {
      clearInterval(poll);
      // Let the reply leave before the server stops.
      setTimeout(finish, 200);
    }
  }
  equal(commands.next(), undefined, "next() after the iterator drained");
}, 5);

function finish() {
  si.stopServer();
  section("a command kept after stopServer", () => {
    check(kept.request.includes('"stop"'), "its request still reads");
    equal(typeof kept.clientId, "number", "its clientId still reads");
    throws(() => si.setCommandResult(kept.clientId, "{}"), "Error calling method on NPObject.",
           "answering it after the server stopped");
  });
  done();
}
