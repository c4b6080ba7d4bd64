// A page that relays requests from outside programs: it serves a loopback
// TCP port and the default named pipe through the scripting-interface
// plug-in, and answers each JSON request with one JSON reply.
//
//   kvhost examples/relay.js [--port N] [--pipe NAME | --no-pipe] [--poll MS] [--log]
//
// Requests reach page script as they arrive: the plug-in calls the page's
// listener (setCommandListener) when requests wait. A plug-in or browser
// that does not offer the listener is polled every 20 ms instead; --poll MS
// polls every MS milliseconds in any case. --log prints every request and
// its reply (a line per request costs the relay about half its rate when
// many clients send at once).
//
// Requests:
//   {"cmd":"echo", ...}            -> {"ok":true,"echo":<the request>}
//   {"cmd":"time"}                 -> {"ok":true,"time":"<ISO 8601>","epochMs":<ms>}
//   {"cmd":"list","path":"/dir"}   -> {"ok":true,"path":...,"entries":[{"name","path","isDir"}...]}
//                                     (through the file-access plug-in)
//   anything else                  -> {"ok":false,"error":"..."}
// Ctrl-C (or SIGTERM) closes the page: the servers stop with it.

const SI_TYPE = "application/x-korvel-si-plugin";
const FILES_TYPE = "application/x-korvel-plugin";

function parseArgs(args) {
  const options = { port: 4590, pipe: "", servePipe: true, pollMs: 0, log: false };
  for (let i = 0; i < args.length; i++) {
    const next = () => {
      if (i + 1 >= args.length) throw new Error(`relay: ${args[i]} needs a value`);
      return args[++i];
    };
    switch (args[i]) {
      case "--port": options.port = Number(next()); break;
      case "--pipe": options.pipe = next(); break;
      case "--no-pipe": options.servePipe = false; break;
      case "--poll": options.pollMs = Number(next()); break;
      case "--log": options.log = true; break;
      default: throw new Error(`relay: unknown argument ${args[i]}`);
    }
  }
  if (!Number.isInteger(options.port) || options.port <= 0 || options.port > 65535)
    throw new Error("relay: --port needs a port number from 1 to 65535");
  if (options.pollMs !== 0 && !(options.pollMs > 0))
    throw new Error("relay: --poll needs a number of milliseconds above 0");
  return options;
}

const options = parseArgs(kvhost.args);

// The file-access plug-in is embedded when the first "list" arrives, so the
// relay also serves where only the scripting-interface plug-in is installed.
let files = null;
function fileAccess() {
  if (!files) files = embed(FILES_TYPE);
  return files;
}

function list(request) {
  if (typeof request.path !== "string" || request.path === "")
    return { ok: false, error: "list needs a \"path\" string" };
  const folder = fileAccess().openNode(request.path);
  const entries = [];
  const iterator = fileAccess().getNodesInDir(folder);
  for (let node = iterator.next(); node !== undefined; node = iterator.next())
    entries.push({ name: node.leafName, path: node.path, isDir: node.isDir });
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { ok: true, path: folder.path, entries };
}

const handlers = {
  echo: (request) => ({ ok: true, echo: request }),
  time: () => {
    const now = new Date();
    return { ok: true, time: now.toISOString(), epochMs: now.getTime() };
  },
  list,
};

function answer(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: `request is not JSON: ${e.message}` };
  }
  if (request === null || typeof request !== "object" || Array.isArray(request) ||
      typeof request.cmd !== "string")
    return { ok: false, error: "request must be a JSON object with a \"cmd\" string" };
  const handler = Object.prototype.hasOwnProperty.call(handlers, request.cmd)
    ? handlers[request.cmd] : null;
  if (!handler) return { ok: false, error: `unknown command "${request.cmd}"` };
  try {
    return handler(request);
  } catch (e) {
    // The plug-ins' exceptions carry their own message text.
    return { ok: false, error: e.message };
  }
}

// One scripting-interface instance per server: each runs one server.
function serve(label, start) {
  const si = embed(SI_TYPE);
  try {
    start(si);
  } catch (e) {
    console.error(`relay: ${label} not served: ${e.message}`);
    return null;
  }
  console.log(`relay: serving ${label}`);
  return { label, si };
}

const servers = [
  serve(`TCP port ${options.port}`, (si) => si.initServer(options.port)),
  options.servePipe
    ? serve(`pipe "${options.pipe || "default"}"`,
            (si) => (options.pipe ? si.initServer(options.pipe) : si.initServer()))
    : null,
].filter((s) => s !== null);

if (servers.length === 0) {
  console.error("relay: nothing to serve");
  kvhost.exit(1);
}

// Takes every waiting request of one server and answers it.
function drain({ label, si }) {
  const commands = si.queryForCommands();
  for (let command = commands.next(); command !== undefined; command = commands.next()) {
    const reply = JSON.stringify(answer(command.request));
    if (options.log)
      console.log(`relay: ${label} client ${command.clientId >>> 0}: ${command.request} -> ${reply}`);
    si.setCommandResult(command.clientId, reply);
  }
}

const FALLBACK_POLL_MS = 20;
const polled = [];
for (const server of servers) {
  if (options.pollMs > 0) {
    polled.push(server);
    continue;
  }
  try {
    // Called with no arguments on the page's thread when requests wait that
    // this page has not yet been told of; one call may cover many requests.
    server.si.setCommandListener(() => drain(server));
    console.log(`relay: ${server.label}: requests are delivered as they arrive`);
  } catch (e) {
    console.log(`relay: ${server.label}: ${e.message}; polling every ${FALLBACK_POLL_MS} ms`);
    polled.push(server);
  }
}
if (polled.length > 0) {
  const every = options.pollMs > 0 ? options.pollMs : FALLBACK_POLL_MS;
  setInterval(() => polled.forEach(drain), every);
}
// A browser page stays open until it is closed; kvhost ends a page when no
// timer is left, so one that never fires holds it open until Ctrl-C.
setTimeout(() => {}, 2147483647);
console.log("relay: ready (Ctrl-C stops)");
