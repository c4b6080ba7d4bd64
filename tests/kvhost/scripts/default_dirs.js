// The file-access plug-in's default folders come from the page's
// localStorage, which page script and the command line fill. Run with
// HOME set, and --storage defsavepath=/Volumes/data/m/ on the command line.
kvhost.load("assert.js");

const files = embed("application/x-korvel-plugin");
const home = kvhost.args[0];
const dir = (name) => files.getDefaultDir(name).path;

section("the command line's entry and the fallbacks", () => {
  equal(localStorage.getItem("defsavepath"), "/Volumes/data/m/", "the entry from --storage");
  equal(dir("savepath"), "/Volumes/data/m", "savepath from storage, normalised as a node");
  equal(dir("downpath"), home + "/Korvel/Downloads", "downpath fallback");
  equal(dir("datapath"), home + "/Korvel/Datasources", "datapath fallback");
  equal(dir("logpath"), home + "/Korvel", "logpath fallback");
});

section("page script's changes reach the plug-in", () => {
  localStorage.setItem("defdownpath", "/d/x");
  equal(dir("downpath"), "/d/x", "after setItem");
  localStorage.defdatapath = "/p";
  equal(dir("datapath"), "/p", "after a property assignment");
  localStorage.removeItem("defdownpath");
  equal(dir("downpath"), home + "/Korvel/Downloads", "after removeItem");
  localStorage.setItem("defsavepath", "");
  equal(dir("savepath"), home + "/Korvel/Macros", "an empty value falls back");
  delete localStorage.defdatapath;
  equal(dir("datapath"), home + "/Korvel/Datasources", "after delete");
  localStorage.setItem("deflogpath", "/logs");
  localStorage.clear();
  equal(dir("logpath"), home + "/Korvel", "after clear");
});

section("localStorage behaves as a browser's", () => {
  localStorage.setItem("n", 5);
  equal(localStorage.getItem("n"), "5", "values are stored as strings");
  equal(localStorage.getItem("absent"), null, "getItem of a missing key");
  equal(localStorage.absent, undefined, "a missing key as a property");
  equal(localStorage.length, 1, "length");
  equal(localStorage.key(0), "n", "key(0)");
  equal(localStorage.key(1), null, "key past the end");
  check("n" in localStorage && !("absent" in localStorage), "the in operator");
  equal(JSON.stringify(Object.keys(localStorage)), "[\"n\"]", "Object.keys");
  localStorage.clear();
});

section("names are exact", () => {
  throws(() => files.getDefaultDir("savePath"),
         "getDefaultDir: Expecting default directory name, variants are: downpath, datapath, logpath, savepath",
         "another letter case");
});

done();
