// A page that never goes back to the event loop; SIGINT or SIGTERM must
// close it all the same. Argument: where it spins: "script", "timer", or
// "callback" (in page script that a plug-in calls, again and again, the
// plug-in's exception caught each time).
const spin = () => {
  console.log("busy");
  for (;;) {}
};
const where = kvhost.args[0];
if (where === "timer") {
  setTimeout(spin, 1);
} else if (where === "callback") {
  const files = embed("application/x-korvel-plugin");
  const node = { exists: false, isDir: false, get path() { spin(); } };
  for (;;) {
    try {
      files.makeDirectory(node);
    } catch (e) {}
  }
} else {
  spin();
}
