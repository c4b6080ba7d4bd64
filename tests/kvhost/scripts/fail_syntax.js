// A syntax error on line 3.
let fine = 1;
let broken = ;
