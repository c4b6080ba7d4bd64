// Page script of relay.html: one scripting-interface object serves TCP, the
// other a pipe; every request is answered with {"echo":REQUEST,"via":NAME},
// the request's bytes kept as they came.
var relay = { answered: 0, failures: [] };

function serve(object, name) {
  var commands = object.queryForCommands();
  for (var command = commands.next(); command !== undefined; command = commands.next()) {
    try {
      object.setCommandResult(command.clientId,
                              '{"echo":' + command.request + ',"via":"' + name + '"}');
      relay.answered++;
    } catch (e) {
      relay.failures.push(name + ": " + (e && e.message !== undefined ? e.message : e));
    }
  }
}

function startRelay(port, pipeName) {
  var tcp = document.getElementById("tcp");
  var pipe = document.getElementById("pipe");
  tcp.initServer(port);
  pipe.initServer(pipeName);
  relay.timer = setInterval(function () {
    serve(tcp, "tcp");
    serve(pipe, "pipe");
  }, 5);
  return { tcp: [tcp.errorCode, tcp.errorDescription], pipe: [pipe.errorCode, pipe.errorDescription] };
}
