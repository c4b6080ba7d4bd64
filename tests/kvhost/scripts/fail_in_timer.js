// A script whose timer callback throws: the page ends with the error's
// file and line.
setTimeout(() => {
  const value = undefined;
  value.property = 1;
}, 1);
setInterval(() => {}, 1000);
