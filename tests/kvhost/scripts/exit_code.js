// kvhost.exit(code) ends the page at once with that code, timers pending
// and no catch block able to stop it.
setInterval(() => {}, 1000);
setTimeout(() => {
  try {
    kvhost.exit(7);
  } catch (e) {
    console.log("not reached");
  }
  console.log("not reached either");
}, 1);
