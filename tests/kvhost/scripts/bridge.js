// The object bridge itself: how plug-in objects behave as script objects,
// page objects handed to plug-ins, nested calls between the two, and many
// objects made and dropped (the leak report at the end must be empty).
// Arguments: a scratch folder, and how many objects a round makes (400).
kvhost.load("assert.js");

const files = embed("application/x-korvel-plugin");
const root = files.openNode(kvhost.args[0]);
if (root.exists) root.remove();
files.makeDirectory(root);

section("plug-in objects as script objects", () => {
  equal(root[Symbol.iterator], undefined, "a symbol reads as undefined");
  check(!(Symbol.iterator in root), "a symbol is not there");
  equal(`${root}`, "[object NPObject]", "a template literal");
  equal(root.path === root.path, true, "strings compare by value");
  check(root.parent !== root.parent, "each read of an object property is a new object");
  equal(delete root.path, false, "delete of a plug-in property fails quietly in sloppy code");
  equal(root.path, kvhost.args[0], "and leaves the property");
  const { leafName, isDir } = root;
  equal(isDir, true, "destructuring reads properties");
  check(leafName.length > 0, "leafName through destructuring");
});

section("plug-in objects passed back to the plug-in stay themselves", () => {
  const child = root.clone();
  child.append("child");
  files.makeDirectory(child);      // a NodeObject as the node argument
  equal(child.isDir, true, "made through the plug-in's own node");
  const listing = files.getNodesInDir(root);
  const first = listing.next();
  equal(first.path, child.path, "the listed node");
  equal(listing.next(), undefined, "one entry");
});

section("nested calls: script inside a plug-in call inside script", () => {
  // The plug-in reads "path", whose getter calls the plug-in again and
  // catches the exception it raised: the outer call must not see it.
  const target = root.path + "/nested";
  const node = {
    exists: false, isDir: false,
    get path() {
      throws(() => files.openNode(""), "openNode: Path can not be empty string", "the inner call");
      equal(files.openNode(target).exists, false, "an inner call that succeeds");
      return target;
    },
  };
  files.makeDirectory(node);
  equal(files.openNode(target).isDir, true, "the outer call succeeded");
  // And an inner failure that is not caught ends as the plug-in's message.
  const bad = { exists: false, isDir: false, get path() { return files.openNode(""); } };
  throws(() => files.makeDirectory(bad), "Could not get property path", "an uncaught inner exception");
});

section("many objects made and dropped", () => {
  const perRound = Number(kvhost.args[1] || 400);
  for (let round = 0; round < 5; round++) {
    for (let i = 0; i < perRound; i++) {
      const node = files.openNode(root.path + "/n" + i);
      node.parent.clone().parent;
      files.getNodesInDir({ path: root.path, exists: true, isDir: true }).next();
    }
    kvhost.gc();
  }
  check(true, "survived");
});

// Objects still referenced when the page closes are released by teardown.
globalThis.kept = [root.clone(), files.getNodesInDir(root), { path: "/", exists: true, isDir: true }];
root.remove();
done();
