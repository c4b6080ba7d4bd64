// The event loop: timer order, arguments, clearing, promise jobs between
// tasks, and the page ending when nothing is left to run.
kvhost.load("assert.js");

const order = [];
setTimeout(() => order.push("30"), 30);
setTimeout(() => order.push("10a"), 10);
setTimeout(() => order.push("10b"), 10);
setTimeout(() => order.push("0"));
const cancelled = setTimeout(() => order.push("cancelled"), 5);
clearTimeout(cancelled);
clearTimeout(987654);          // unknown ids are ignored
clearTimeout(undefined);
setTimeout((a, b) => order.push(`args ${a} ${b}`), 15, "x", 2);
Promise.resolve().then(() => order.push("promise"));
let ticks = 0;
const interval = setInterval(() => {
  ticks++;
  order.push(`tick ${ticks}`);
  if (ticks === 3) clearInterval(interval);
}, 12);
setTimeout(() => {
  setTimeout(() => order.push("nested"), 0);
  Promise.resolve().then(() => order.push("job after a task"));
}, 20);

setTimeout(() => {
  section("order of the tasks", () => {
    equal(order[0], "promise", "promise jobs run before the first timer");
    equal(order.indexOf("0") < order.indexOf("10a"), true, "shorter delays first");
    equal(order.indexOf("10a") + 1, order.indexOf("10b"), "equal delays in the order they were set");
    equal(order.includes("cancelled"), false, "a cleared timeout never runs");
    equal(order.includes("args x 2"), true, "extra arguments reach the callback");
    equal(order.filter((e) => e.startsWith("tick")).length, 3, "an interval cleared in its own callback");
    equal(order.indexOf("job after a task") < order.indexOf("nested"), true, "jobs run before the next task");
    equal(order.includes("30"), true, "the last timeout ran");
  });
  section("argument errors", () => {
    throws(() => setTimeout("code", 1), "setTimeout: the first argument must be a function", "a string callback");
    throws(() => setInterval(), "setInterval: the first argument must be a function", "no callback");
  });
  done();
}, 80);
