// --storage-file fills localStorage from a JSON object; a later --storage
// entry replaces a key the file set.
kvhost.load("assert.js");

section("entries from the file and the command line", () => {
  equal(localStorage.getItem("defdatapath"), "/from/file", "a string from the file");
  equal(localStorage.getItem("count"), "3", "a number from the file, as a string");
  equal(localStorage.getItem("defsavepath"), "/from/command/line", "the later --storage entry wins");
  const files = embed("application/x-korvel-plugin");
  equal(files.getDefaultDir("datapath").path, "/from/file", "the plug-in sees the file's entry");
});

done();
