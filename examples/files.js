// A tour of the file-access plug-in, run in a scratch folder that it makes
// and removes again.
//
//   kvhost examples/files.js [FOLDER]      (default: /tmp/kvfiles-tour)
//   kvhost --storage defsavepath=/tmp/macros examples/files.js

const files = embed("application/x-korvel-plugin");
const say = (...parts) => console.log(...parts);

// Nodes are paths; nothing touches the disk until asked.
const base = files.openNode(kvhost.args[0] || "/tmp/kvfiles-tour");
say("scratch folder:", base.path, "exists:", base.exists);
if (base.exists) base.remove();            // removes the whole tree
files.makeDirectory(base);
say("made it; isDir:", base.isDir, "writable:", base.isWritable);

// Text files hold UTF-8 behind a byte-order mark; reading strips the mark.
const notes = base.clone();
notes.append("notes.txt");                 // the node now names base/notes.txt
files.writeTextFile(notes, "Grüße, first line\n");
files.appendTextFile(notes, "second line\n");
say(`${notes.leafName}:`, JSON.stringify(files.readTextFile(notes)));

// Any page object with exists, path and isDir serves as a node argument.
const sub = { path: base.path + "/sub", exists: false, isDir: false };
files.makeDirectory(sub);
files.writeTextFile({ path: sub.path + "/a.txt", exists: false, isDir: false, isWritable: true }, "a");

// Listings hand out one node per entry, then undefined.
function show(folder, indent = "  ") {
  const entries = files.getNodesInDir(folder);
  const found = [];
  for (let node = entries.next(); node !== undefined; node = entries.next()) found.push(node);
  found.sort((a, b) => (a.leafName < b.leafName ? -1 : 1));
  for (const node of found) {
    say(`${indent}${node.leafName}${node.isDir ? "/" : ""}`);
    if (node.isDir) show(node, indent + "  ");
  }
}
say("listing of", base.leafName + ":");
show(base);

// Copy makes a new tree; move renames (into a folder when the target is one).
const copy = files.openNode(base.path + "/copy");
files.openNode(sub.path).copyTo(copy);
notes.moveTo(copy);
say("after copy and move, notes is", notes.path);
say("listing of", base.leafName + ":");
show(base);

// Failures arrive as exceptions with the plug-in's own message.
for (const attempt of [
  () => files.openNode(""),
  () => files.readTextFile(files.openNode(base.path + "/missing.txt")),
  () => files.getNodesInDir(notes),
  () => files.makeDirectory(base),
  () => notes.append("a/b"),
]) {
  try {
    attempt();
  } catch (e) {
    say("refused:", e.message);
  }
}

// The extension's folders: localStorage settings, else under ~/Korvel.
for (const name of ["savepath", "downpath", "datapath", "logpath"])
  say(`getDefaultDir("${name}"):`, files.getDefaultDir(name).path);

base.remove();
say("removed the scratch folder; exists:", base.exists);
