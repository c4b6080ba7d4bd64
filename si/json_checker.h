// JSON_checker: a pushdown automaton that follows the JSON grammar one byte
// at a time, used by the request handler to find where a request ends. It
// builds no values. A text is one object or array at top level, optionally
// preceded by whitespace.
//
// Kept on purpose: a number may end right after its decimal point (also with
// an exponent straight after it), "0e1" is rejected while "0.0e1" is not, and
// bytes 0x80-0xFF pass wherever an ordinary character does, without a UTF-8
// check.
#pragma once

struct JSON_checker_struct {
  int state;   // current state, see the transition table
  int depth;   // size of the mode stack, fixed at creation
  int top;     // index of the top entry of the mode stack
  int* stack;  // the mode stack; entry 0 holds mode done
};
typedef JSON_checker_struct* JSON_checker;

// A checker in state start whose stack holds at most depth - 1 open arrays
// and objects. depth must be at least 1.
JSON_checker new_JSON_checker(int depth);

// Feeds one byte (0-255). Answers 1 when it is accepted and 0 when it is
// rejected; a rejection frees the checker, so the pointer must not be used
// again. A negative value is rejected.
int JSON_checker_char(JSON_checker jc, int next_char);

// 1 when the bytes so far form one complete text (only whitespace may
// follow); changes nothing, so it may be asked after every byte.
int JSON_checker_done(JSON_checker jc);

// Frees a checker that has not rejected a byte.
void JSON_checker_delete(JSON_checker jc);
