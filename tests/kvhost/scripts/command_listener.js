// The page-side listener loop: serves a TCP port (argument) and answers each
// request with {"by":WHO,"request":TEXT} from whoever delivered it. Requests
// that steer the page:
//   {"cmd":"replace"}  a second listener takes over
//   {"cmd":"remove"}   no listener; a 5 ms poll answers from now on
//   {"cmd":"throw"}    a listener that throws takes over (the page then ends
//                      with the exception reported, as for a timer)
const si = embed("application/x-korvel-si-plugin");
si.initServer(Number(kvhost.args[0]));

let poll = null;

function drain(by) {
  const commands = si.queryForCommands();
  for (let command = commands.next(); command !== undefined; command = commands.next()) {
    const request = command.request;
    si.setCommandResult(command.clientId, JSON.stringify({ by, request }));
    if (request.includes('"replace"')) si.setCommandListener(() => drain("second"));
    if (request.includes('"remove"')) {
      si.setCommandListener(null);
      poll = setInterval(() => drain("poll"), 5);
    }
    if (request.includes('"throw"')) {
      if (poll !== null) clearInterval(poll);
      si.setCommandListener(() => {
        throw new Error("listener fails on purpose");
      });
    }
  }
}

si.setCommandListener(() => drain("first"));
// Nothing else keeps the page open: the listener alone is no timer.
setTimeout(() => {}, 2147483647);
console.log("serving");
