// Checks of both plug-ins from page script, written once for every engine:
// a QtWebKit page (checks.html) and kvhost in both number modes
// (kvhost_engine_checks.js) run the same functions. Each returns the list of
// what failed; an empty list is a pass. Plain ES5, for the older engine.

var SI_MIME = "application/x-korvel-si-plugin";
var FILES_MIME = "application/x-korvel-plugin";
// What an engine throws when a plug-in answers false without a message.
var CALL_FAILED = "Error calling method on NPObject.";

function messageOf(error) {
  if (error && error.message !== undefined) return String(error.message);
  return String(error);
}

function Checker() {
  this.failures = [];
}

Checker.prototype.equal = function (actual, expected, what) {
  if (actual !== expected)
    this.failures.push(what + ": expected " + JSON.stringify(expected) + ", got " +
                       JSON.stringify(actual));
};

Checker.prototype.check = function (condition, what) {
  if (!condition) this.failures.push(what);
};

// expected: the exact message, or a RegExp it must match.
Checker.prototype.throws = function (body, expected, what) {
  try {
    body();
  } catch (e) {
    var message = messageOf(e);
    var ok = expected instanceof RegExp ? expected.test(message) : message === expected;
    if (!ok) this.failures.push(what + ": expected exception " + String(expected) + ", got " +
                                JSON.stringify(message));
    return;
  }
  this.failures.push(what + ": expected exception " + String(expected) + ", none was thrown");
};

// The plug-ins' own texts reach page script; a failure without one gives the
// engine's own error.
function exceptionChecks(si, files) {
  var c = new Checker();
  var prefix = "KorvelSI::initServer() ";
  var wrongType = "Expecting integer port number or accepting pipe name, argument type is ";
  var refused = [[1.5, "double"], [-0.5, "double"], [2147483648, "double"], [true, "bool"],
                 [{ port: 4590 }, "object"]];
  for (var i = 0; i < refused.length; i++) {
    var argument = refused[i][0];
    c.throws(function () { si.initServer(argument); }, prefix + wrongType + refused[i][1],
             "initServer(" + JSON.stringify(argument) + ")");
    c.equal(si.errorCode, -1, "errorCode after initServer(" + JSON.stringify(argument) + ")");
    c.equal(si.errorDescription, wrongType + refused[i][1], "errorDescription after it");
  }
  c.throws(function () { si.queryForCommands(); }, CALL_FAILED, "queryForCommands without a server");
  c.throws(function () { si.setCommandResult(1, "{}"); }, CALL_FAILED,
           "setCommandResult without a server");

  c.throws(function () { files.openNode(""); }, "openNode: Path can not be empty string",
           "openNode of an empty path");
  c.throws(function () { files.openNode(true); }, "openNode: Argument must be string",
           "openNode of a boolean");
  c.throws(function () { files.makeDirectory(); }, "makeDirectory: Expecting node object as argument",
           "makeDirectory without an argument");
  c.throws(function () { files.getNodesInDir({ exists: true, isDir: true }); },
           "getNodesInDir: Expecting node object as argument", "a node argument without a path");
  var node = files.openNode("/nonexistent-korvel-folder/x.txt");
  c.throws(function () { files.readTextFile(node); },
           "readTextFile: File /nonexistent-korvel-folder/x.txt does not exists", "a missing file");
  c.throws(function () { node.append("a/b"); }, "NodeObject::append: Argument must be leaf file name",
           "append of a path");
  // After all that, calls work as before.
  c.equal(node.path, "/nonexistent-korvel-folder/x.txt", "a node's path after the failures");
  c.equal(node.exists, false, "a missing node does not exist");
  return c.failures;
}

// The file-access methods, with page objects as node arguments. Leaves in
// scratch (removed first, with what an earlier run left there): a.txt
// holding TEXT + "more", sub/ with b.txt holding "b", and copy/ a copy of sub.
var TEXT = "Gr\u00fc\u00dfe \u2713\nsecond line\n";

function pageNode(path, exists, isDir) {
  return { path: path, exists: exists, isDir: isDir, isWritable: true };
}

function fileChecks(files, scratch) {
  var c = new Checker();
  var base = files.openNode(scratch);
  if (base.exists) base.remove();
  c.equal(base.exists, false, "the scratch folder is not there yet");
  files.makeDirectory(pageNode(scratch, false, true));
  c.equal(base.exists, true, "made through a page object");
  c.equal(base.isDir, true, "and it is a folder");

  // The plug-in takes a node argument's word for whether it exists.
  files.writeTextFile(pageNode(scratch + "/a.txt", false, false), TEXT);
  var a = pageNode(scratch + "/a.txt", true, false);
  c.equal(files.readTextFile(a), TEXT, "read after write, both through page objects");
  files.appendTextFile(a, "more");
  c.equal(files.readTextFile(files.openNode(scratch + "/a.txt")), TEXT + "more", "read after append");

  files.makeDirectory(pageNode(scratch + "/sub", false, true));
  files.writeTextFile(pageNode(scratch + "/sub/b.txt", false, false), "b");
  var names = [];
  var entries = files.getNodesInDir(pageNode(scratch, true, true));
  for (var entry = entries.next(); entry !== undefined; entry = entries.next())
    names.push(entry.leafName + (entry.isDir ? "/" : ""));
  names.sort();
  c.equal(names.join(" "), "a.txt sub/", "the listing of a page object's folder");

  // A plug-in node serves as a node argument too.
  var sub = files.openNode(scratch + "/sub");
  sub.copyTo(files.openNode(scratch + "/copy"));
  c.equal(files.readTextFile(files.openNode(scratch + "/copy/b.txt")), "b", "the copied file");
  var moved = files.openNode(scratch + "/copy/b.txt");
  moved.moveTo(files.openNode(scratch + "/copy/c.txt"));
  c.equal(moved.leafName, "c.txt", "a moved node names its new place");
  moved.remove();
  c.equal(moved.exists, false, "a removed file is gone");
  c.throws(function () { sub.copyTo(files.openNode(scratch + "/copy")); },
           "NodeObject::copyTo: Node " + scratch + "/copy already exists", "copy onto a folder");
  c.throws(function () { files.getNodesInDir(pageNode(scratch + "/a.txt", true, false)); },
           "getNodesInDir: Node " + scratch + "/a.txt is not directory", "listing a file");
  c.throws(function () { files.writeTextFile(pageNode(scratch + "/n.txt", false, false), 5); },
           "writeTextFile: Argument 2 must be string", "a number as text");
  c.equal(files.getDefaultDir("savepath").isDir !== undefined, true, "getDefaultDir gives a node");
  return c.failures;
}
