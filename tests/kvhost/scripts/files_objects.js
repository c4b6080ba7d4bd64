// The file-access plug-in as page script sees it: nodes, listings, text
// files and plain page objects as node arguments. Argument: a scratch
// folder (created here, removed at the end).
kvhost.load("assert.js");

const files = embed("application/x-korvel-plugin");
const root = files.openNode(kvhost.args[0]);
if (root.exists) root.remove();
files.makeDirectory(root);
const at = (name) => root.path + "/" + name;
const pageNode = (path, extra = {}) => Object.assign({ path, exists: false, isDir: false }, extra);

section("openNode argument errors", () => {
  const cases = [
    [[], "openNode: Expecting file path"],
    [[5], "openNode: Argument must be string"],
    [[""], "openNode: Path can not be empty string"],
  ];
  for (const [args, message] of cases)
    throws(() => files.openNode(...args), message, `openNode(${JSON.stringify(args)})`);
});

section("nodes: properties, missing ones, read-only ones", () => {
  const missing = files.openNode(at("missing/leaf.txt"));
  equal(missing.exists, false, "exists of a missing path");
  equal(missing.leafName, "leaf.txt", "leafName");
  equal(missing.parent.path, at("missing"), "parent");
  equal(files.openNode(at("missing")).exists, false, "openNode created nothing");
  equal(missing.noSuchProperty, undefined, "a property a node does not have");
  throws(() => { missing.path = "/elsewhere"; }, "Error setting property on NPObject.", "assigning path");
  equal(missing.path, at("missing/leaf.txt"), "path unchanged");
  equal(String(missing), "[object NPObject]", "a node as text");
  const copy = missing.clone();
  copy.append("deeper");
  equal(copy.path, at("missing/leaf.txt/deeper"), "append changes the clone");
  equal(missing.path, at("missing/leaf.txt"), "and not the original");
  throws(() => copy.append("a/b"), "NodeObject::append: Argument must be leaf file name", "append a/b");
});

section("plain page objects are node arguments", () => {
  let reads = 0;
  const folder = { get path() { reads++; return at("made"); }, exists: false, isDir: false };
  files.makeDirectory(folder);
  check(reads > 0, "the plug-in read the getter");
  equal(files.openNode(at("made")).isDir, true, "the folder was made at the object's path");
  const rejected = [
    ["a string", at("made")],
    ["an object without isDir", { path: at("x"), exists: false }],
    ["an object without path", { exists: false, isDir: false }],
    ["null", null],
  ];
  for (const [what, arg] of rejected)
    throws(() => files.makeDirectory(arg), "makeDirectory: Expecting node object as argument", what);
  throws(() => files.makeDirectory(), "makeDirectory: Expecting node object as argument", "no argument");
  const failing = { get path() { throw new Error("no path today"); }, exists: true, isDir: true };
  throws(() => files.getNodesInDir(failing), "Could not get property path", "a getter that throws");
  throws(() => files.makeDirectory(pageNode(at("made"))), /^makeDirectory: Can not make directory .*made, error: 11$/,
         "makeDirectory on an existing folder");
});

section("text files round trip through the bridge", () => {
  const text = "Grüße ✓ \u{1F600}\nline two\n";
  const file = pageNode(at("text.txt"), { isWritable: true });
  files.writeTextFile(file, text);
  const node = files.openNode(at("text.txt"));
  equal(files.readTextFile(node), text, "read after write");
  files.appendTextFile(node, "more");
  equal(files.readTextFile(node), text + "more", "read after append");
  files.writeTextFile(node, "cut\u0000here");
  equal(files.readTextFile(node), "cut", "a string argument ends at its first zero byte");
  throws(() => files.writeTextFile(node, 5), "writeTextFile: Argument 2 must be string", "a number as text");
  throws(() => files.readTextFile(files.openNode(at("nope.txt"))),
         `readTextFile: File ${at("nope.txt")} does not exists`, "reading a missing file");
});

section("listings drain to undefined", () => {
  const dir = files.openNode(at("list"));
  files.makeDirectory(dir);
  for (const name of ["b", "a", ".hidden"]) files.writeTextFile(pageNode(dir.path + "/" + name, { isWritable: true }), name);
  const entries = files.getNodesInDir(dir);
  const names = [];
  for (let node = entries.next(); node !== undefined; node = entries.next()) names.push(node.leafName);
  equal(names.sort().join(","), ".hidden,a,b", "the entries");
  equal(entries.next(), undefined, "next() after the end");
  equal(entries.next(), undefined, "and again");
  equal(entries.length, undefined, "an iterator property");
  const empty = files.openNode(at("empty"));
  files.makeDirectory(empty);
  equal(files.getNodesInDir(empty).next(), undefined, "an empty folder");
  throws(() => files.getNodesInDir(files.openNode(at("list/a"))), `getNodesInDir: Node ${at("list/a")} is not directory`,
         "listing a file");
});

section("copy, move and remove", () => {
  const source = files.openNode(at("list"));
  source.copyTo(files.openNode(at("copied")));
  equal(files.openNode(at("copied/b")).exists, true, "the copy holds the files");
  throws(() => source.copyTo(files.openNode(at("copied"))), `NodeObject::copyTo: Node ${at("copied")} already exists`,
         "copy onto an existing folder");
  const moving = files.openNode(at("copied/a"));
  moving.moveTo(files.openNode(at("empty")));
  equal(moving.path, at("empty/a"), "moved into the folder, the node follows");
  files.openNode(at("copied")).remove();
  equal(files.openNode(at("copied")).exists, false, "remove takes the tree");
});

root.remove();
equal(root.exists, false, "the scratch folder is gone");
done();
