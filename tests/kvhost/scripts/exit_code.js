// kvhost.exit(code) ends the page at once with that code, timers pending
// and no catch block able to stop it, also when page script that a plug-in
// called asks for it (the plug-in then resumes its caller with an
// exception). Argument: "timer" or "callback".
setInterval(() => {}, 1000);
const where = kvhost.args[0];
const files = where === "callback" ? embed("application/x-korvel-plugin") : null;
setTimeout(() => {
  try {
    if (files)
      files.makeDirectory({ exists: false, isDir: false, get path() { kvhost.exit(7); } });
    else
      kvhost.exit(7);
  } catch (e) {
    console.log("not reached");
  }
  console.log("not reached either");
}, 1);
