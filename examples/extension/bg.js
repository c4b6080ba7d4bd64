// The relay of examples/relay.js as an extension: serves a loopback TCP
// port and the default named pipe through kvbridge, one bridge per server,
// and answers each JSON request with one JSON reply. The servers are named
// in config.json: {"servers":[{"port":N} | {"pipe":"NAME"}...], "allowFiles":false}.
// Any local account can reach a TCP server, so "list" and "files", which
// read and write the browser account's folders, are answered only with
// "allowFiles": true.
//
// Requests:
//   {"cmd":"echo", ...}            -> {"ok":true,"echo":<the request>}
//   {"cmd":"mirror", ...}          -> the request text itself, byte for byte
//   {"cmd":"time"}                 -> {"ok":true,"time":"<ISO 8601>","epochMs":<ms>}
//   {"cmd":"list","path":"/dir"}   -> {"ok":true,"path":...,"entries":[{"name","path","isDir"}...]}
//   {"cmd":"files","dir":"/dir"}   -> {"ok":true,"steps":{...}}: the file-access methods at work
//   anything else                  -> {"ok":false,"error":"..."}
if (typeof importScripts === "function" && typeof korvel === "undefined") importScripts("korvel.js");

const runtime = (typeof browser !== "undefined" && browser.runtime) ? browser.runtime : chrome.runtime;
let files = null; // the first bridge's file access
let allowFiles = false; // config.json's "allowFiles"

// A handler that answers only when config.json allows the file commands.
const fileCommand = (name, handler) => (request) =>
  allowFiles ? handler(request)
    : { ok: false, error: `${name} is off: set "allowFiles": true in config.json to answer it` };

async function list(request) {
  if (typeof request.path !== "string" || request.path === "")
    return { ok: false, error: "list needs a \"path\" string" };
  const folder = await files.openNode(request.path);
  const entries = [];
  const iterator = await files.getNodesInDir(folder);
  for (let node = await iterator.next(); node !== undefined; node = await iterator.next())
    entries.push({ name: await node.leafName, path: await node.path, isDir: await node.isDir });
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { ok: true, path: await folder.path, entries };
}

// Every file-access method once, with the plug-in's own error messages
// where a call fails.
async function fileSteps(request) {
  if (typeof request.dir !== "string") return { ok: false, error: "files needs a \"dir\" string" };
  const steps = {};
  const failure = async (promise) => {
    try { await promise; return null; } catch (e) { return e.message; }
  };
  // append() changes the node itself, as in the plug-in: a child is a
  // clone with a leaf appended.
  const child = async (node, leaf) => {
    const result = await node.clone();
    await result.append(leaf);
    return result;
  };
  const dir = await files.openNode(request.dir);
  const sub = await child(dir, "sub");
  await files.makeDirectory(sub);
  steps.subIsDir = await sub.isDir;
  const text = await child(sub, "text.txt");
  await files.writeTextFile(text, "h\u00e9llo \u{1F600}\n");
  await files.appendTextFile(text, "more");
  steps.read = await files.readTextFile(text);
  steps.leafName = await text.leafName;
  steps.parentPath = await (await text.parent).path;
  steps.writable = await text.isWritable;
  steps.readable = await text.isReadable;
  const copy = await child(dir, "copy");
  await sub.copyTo(copy);
  steps.copied = await files.readTextFile(await child(copy, "text.txt"));
  const moved = await child(dir, "moved.txt");
  const copied = await child(copy, "text.txt");
  await copied.moveTo(moved);
  steps.movedPath = await copied.path;
  steps.movedExists = await moved.exists;
  const names = [];
  const iterator = await files.getNodesInDir(dir);
  for (let node = await iterator.next(); node !== undefined; node = await iterator.next())
    names.push(await node.leafName);
  steps.listing = names.sort();
  await copy.remove();
  steps.copyGone = !(await copy.exists);
  files.storage = { defdownpath: request.dir };
  steps.downpath = await (await files.getDefaultDir("downpath")).path;
  steps.openNodeNumber = await failure(files.openNode(5));
  steps.openNodeEmpty = await failure(files.openNode(""));
  steps.makeExisting = await failure(files.makeDirectory(sub));
  steps.readMissing = await failure(files.readTextFile(await child(dir, "missing.txt")));
  steps.appendSlash = await failure(dir.append("a/b"));
  steps.nodeExpected = await failure(files.readTextFile("not a node"));
  return { ok: true, steps };
}

const handlers = {
  echo: (request) => ({ ok: true, echo: request }),
  time: () => {
    const now = new Date();
    return { ok: true, time: now.toISOString(), epochMs: now.getTime() };
  },
  list: fileCommand("list", list),
  files: fileCommand("files", fileSteps),
};

async function answer(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: `request is not JSON: ${e.message}` };
  }
  if (request === null || typeof request !== "object" || Array.isArray(request) ||
      typeof request.cmd !== "string")
    return { ok: false, error: "request must be a JSON object with a \"cmd\" string" };
  if (request.cmd === "mirror") return text;
  const handler = Object.prototype.hasOwnProperty.call(handlers, request.cmd)
    ? handlers[request.cmd] : null;
  if (!handler) return { ok: false, error: `unknown cmd "${request.cmd}"` };
  try {
    return await handler(request);
  } catch (e) {
    return { ok: false, error: e.message };
  }
}

async function serve(where) {
  const bridge = korvel.connect();
  if (!files) files = bridge.files;
  const si = bridge.si;
  si.setCommandListener(async (command) => {
    const reply = await answer(command.request);
    si.setCommandResult(command.clientId, typeof reply === "string" ? reply : JSON.stringify(reply));
  });
  bridge.onclose = (reason) => console.log(`relay: the bridge for ${JSON.stringify(where)} ended: ${reason}`);
  try {
    await si.initServer(where.port !== undefined ? where.port : where.pipe);
    console.log(`relay: serving ${JSON.stringify(where)}`);
  } catch (e) {
    console.log(`relay: not serving ${JSON.stringify(where)}: ${e.message}`);
  }
}

fetch(runtime.getURL("config.json"))
  .then((response) => response.json())
  .then((config) => {
    allowFiles = config.allowFiles === true;
    return Promise.all(config.servers.map(serve));
  })
  .catch((e) => console.log(`relay: ${e.message}`));
