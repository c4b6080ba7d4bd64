// A tiny assert helper for page-script tests: kvhost.load("assert.js").
// section() runs a group of checks and keeps going after a failure; done()
// prints the outcome and ends the page with exit code 1 if anything failed.

let failures = 0;
let currentSection = "";

function fail(what) {
  failures++;
  console.error(`FAIL [${currentSection}] ${what}`);
}

function show(value) {
  if (typeof value === "string") return JSON.stringify(value);
  try {
    return String(value);
  } catch (e) {
    return "(unprintable)";
  }
}

function check(condition, what) {
  if (!condition) fail(what);
}

function equal(actual, expected, what = "value") {
  if (!Object.is(actual, expected)) fail(`${what}: expected ${show(expected)}, got ${show(actual)}`);
}

// expected: the exact message, or a RegExp it must match.
function throws(body, expected, what = "call") {
  try {
    body();
  } catch (e) {
    const message = e && e.message !== undefined ? e.message : String(e);
    const ok = expected instanceof RegExp ? expected.test(message) : message === expected;
    if (!ok) fail(`${what}: expected exception ${show(expected)}, got ${show(message)}`);
    return message;
  }
  fail(`${what}: expected exception ${show(expected)}, none was thrown`);
  return undefined;
}

function section(name, body) {
  currentSection = name;
  try {
    body();
  } catch (e) {
    fail(`unexpected exception: ${e && e.stack ? e + "\n" + e.stack : e}`);
  }
  currentSection = "";
}

function done() {
  if (failures) {
    console.error(`${failures} check(s) failed`);
    kvhost.exit(1);
  }
  console.log("all checks passed");
}
