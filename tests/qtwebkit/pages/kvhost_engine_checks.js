// The engine checks in kvhost: kvhost [--numbers-as-doubles] kvhost_engine_checks.js SCRATCH
kvhost.load("engine_checks.js");

var failures = exceptionChecks(embed(SI_MIME), embed(FILES_MIME))
    .concat(fileChecks(embed(FILES_MIME), kvhost.args[0]));
for (var i = 0; i < failures.length; i++) console.error("FAIL " + failures[i]);
console.log(failures.length ? failures.length + " check(s) failed" : "all checks passed");
kvhost.exit(failures.length ? 1 : 0);
