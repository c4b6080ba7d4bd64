// Page script of relay.html: one scripting-interface object serves TCP, the
// other a pipe; every request is answered with {"echo":REQUEST,"via":NAME},
// the request's bytes kept as they came.
var relay = { answered: 0, failures: [], listenerCalls: 0 };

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

// listen: the plug-ins call the page as requests arrive (setCommandListener),
// and nothing polls; otherwise a 5 ms timer polls both.
function startRelay(port, pipeName, listen) {
  var tcp = document.getElementById("tcp");
  var pipe = document.getElementById("pipe");
  tcp.initServer(port);
  pipe.initServer(pipeName);
  if (listen) {
    tcp.setCommandListener(function () {
      relay.listenerCalls++;
      serve(tcp, "tcp");
    });
    pipe.setCommandListener(function () {
      relay.listenerCalls++;
      serve(pipe, "pipe");
    });
  } else {
    relay.timer = setInterval(function () {
      serve(tcp, "tcp");
      serve(pipe, "pipe");
    }, 5);
  }
  return { tcp: [tcp.errorCode, tcp.errorDescription], pipe: [pipe.errorCode, pipe.errorDescription] };
}
