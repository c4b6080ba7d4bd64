#include "si/json_checker.h"

#include <cstdlib>

namespace {

// Character classes.
enum {
  C_SPACE,  // space
  C_WHITE,  // other whitespace
  C_LCURB,  // {
  C_RCURB,  // }
  C_LSQRB,  // [
  C_RSQRB,  // ]
  C_COLON,  // :
  C_COMMA,  // ,
  C_QUOTE,  // "
  C_BACKS,  // backslash
  C_SLASH,  // /
  C_PLUS,   // +
  C_MINUS,  // -
  C_POINT,  // .
  C_ZERO,   // 0
  C_DIGIT,  // 123456789
  C_LOW_A,  // a
  C_LOW_B,  // b
  C_LOW_C,  // c
  C_LOW_D,  // d
  C_LOW_E,  // e
  C_LOW_F,  // f
  C_LOW_L,  // l
  C_LOW_N,  // n
  C_LOW_R,  // r
  C_LOW_S,  // s
  C_LOW_T,  // t
  C_LOW_U,  // u
  C_ABCDF,  // ABCDF
  C_E,      // E
  C_ETC,    // everything else
  NR_CLASSES
};

// clang-format off
// Class of each byte below 128; -1 rejects the byte in every state. Bytes
// from 128 on are C_ETC without a lookup.
const int ascii_class[128] = {
    /* 0x00-0x07  NUL..BEL       */ -1, -1, -1, -1, -1, -1, -1, -1,
    /* 0x08-0x0F  BS HT LF VT FF CR SO SI */
    -1, C_WHITE, C_WHITE, -1, -1, C_WHITE, -1, -1,
    /* 0x10-0x17                 */ -1, -1, -1, -1, -1, -1, -1, -1,
    /* 0x18-0x1F                 */ -1, -1, -1, -1, -1, -1, -1, -1,

    /* 0x20-0x27  sp ! " # $ % & ' */
    C_SPACE, C_ETC, C_QUOTE, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC,
    /* 0x28-0x2F  ( ) * + , - . /  */
    C_ETC, C_ETC, C_ETC, C_PLUS, C_COMMA, C_MINUS, C_POINT, C_SLASH,
    /* 0x30-0x37  0 1 2 3 4 5 6 7  */
    C_ZERO, C_DIGIT, C_DIGIT, C_DIGIT, C_DIGIT, C_DIGIT, C_DIGIT, C_DIGIT,
    /* 0x38-0x3F  8 9 : ; < = > ?  */
    C_DIGIT, C_DIGIT, C_COLON, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC,

    /* 0x40-0x47  @ A B C D E F G  */
    C_ETC, C_ABCDF, C_ABCDF, C_ABCDF, C_ABCDF, C_E, C_ABCDF, C_ETC,
    /* 0x48-0x4F  H I J K L M N O  */
    C_ETC, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC,
    /* 0x50-0x57  P Q R S T U V W  */
    C_ETC, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC, C_ETC,
    /* 0x58-0x5F  X Y Z [ \ ] ^ _  */
    C_ETC, C_ETC, C_ETC, C_LSQRB, C_BACKS, C_RSQRB, C_ETC, C_ETC,

    /* 0x60-0x67  ` a b c d e f g  */
    C_ETC, C_LOW_A, C_LOW_B, C_LOW_C, C_LOW_D, C_LOW_E, C_LOW_F, C_ETC,
    /* 0x68-0x6F  h i j k l m n o  */
    C_ETC, C_ETC, C_ETC, C_ETC, C_LOW_L, C_ETC, C_LOW_N, C_ETC,
    /* 0x70-0x77  p q r s t u v w  */
    C_ETC, C_ETC, C_LOW_R, C_LOW_S, C_LOW_T, C_LOW_U, C_ETC, C_ETC,
    /* 0x78-0x7F  x y z { | } ~ DEL */
    C_ETC, C_ETC, C_ETC, C_LCURB, C_ETC, C_RCURB, C_ETC, C_ETC,
};

// States.
enum {
  GO,  // start
  OK,  // ok
  OB,  // object
  KE,  // key
  CO,  // colon
  VA,  // value
  AR,  // array
  ST,  // string
  ES,  // escape
  U1,  // hex1
  U2,  // hex2
  U3,  // hex3
  U4,  // hex4
  MI,  // minus
  ZE,  // zero
  IN,  // integer
  FR,  // fraction
  E1,  // exp-mark
  E2,  // exp-sign
  E3,  // exponent
  T1,  // after-t
  T2,  // after-tr
  T3,  // after-tru
  F1,  // after-f
  F2,  // after-fa
  F3,  // after-fal
  F4,  // after-fals
  N1,  // after-n
  N2,  // after-nu
  N3,  // after-nul
  NR_STATES
};

// Actions, stored in the table as negative codes; __ is no entry.
enum {
  __ = -1,
  A_COLON = -2,
  A_COMMA = -3,
  A_END_STRING = -4,
  A_BEGIN_ARRAY = -5,
  A_BEGIN_OBJECT = -6,
  A_END_ARRAY = -7,
  A_END_OBJECT = -8,
  A_END_EMPTY_OBJECT = -9,
};
#define cl A_COLON
#define cm A_COMMA
#define qt A_END_STRING
#define ba A_BEGIN_ARRAY
#define bo A_BEGIN_OBJECT
#define ea A_END_ARRAY
#define eo A_END_OBJECT
#define ec A_END_EMPTY_OBJECT

// One row per state, one column per class, in the class order above (AF is
// the class ABCDF).
const int state_transition_table[NR_STATES][NR_CLASSES] = {
    /*                    sp  wh  {   }   [   ]   :   ,   "   \   /   +   -   .   0   1-9 a   b   c   d   e   f   l   n   r   s   t   u   AF  E   etc */
    /*  0 start      GO */ {GO, GO, bo, __, ba, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /*  1 ok         OK */ {OK, OK, __, eo, __, ea, __, cm, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /*  2 object     OB */ {OB, OB, __, ec, __, __, __, __, ST, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /*  3 key        KE */ {KE, KE, __, __, __, __, __, __, ST, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /*  4 colon      CO */ {CO, CO, __, __, __, __, cl, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /*  5 value      VA */ {VA, VA, bo, __, ba, __, __, __, ST, __, __, __, MI, __, ZE, IN, __, __, __, __, __, F1, __, N1, __, __, T1, __, __, __, __},
    /*  6 array      AR */ {AR, AR, bo, __, ba, ea, __, __, ST, __, __, __, MI, __, ZE, IN, __, __, __, __, __, F1, __, N1, __, __, T1, __, __, __, __},
    /*  7 string     ST */ {ST, __, ST, ST, ST, ST, ST, ST, qt, ES, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST, ST},
    /*  8 escape     ES */ {__, __, __, __, __, __, __, __, ST, ST, ST, __, __, __, __, __, __, ST, __, __, __, ST, __, ST, ST, __, ST, U1, __, __, __},
    /*  9 hex1       U1 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, U2, U2, U2, U2, U2, U2, U2, U2, __, __, __, __, __, __, U2, U2, __},
    /* 10 hex2       U2 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, U3, U3, U3, U3, U3, U3, U3, U3, __, __, __, __, __, __, U3, U3, __},
    /* 11 hex3       U3 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, U4, U4, U4, U4, U4, U4, U4, U4, __, __, __, __, __, __, U4, U4, __},
    /* 12 hex4       U4 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, ST, ST, ST, ST, ST, ST, ST, ST, __, __, __, __, __, __, ST, ST, __},
    /* 13 minus      MI */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, ZE, IN, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /* 14 zero       ZE */ {OK, OK, __, eo, __, ea, __, cm, __, __, __, __, __, FR, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /* 15 integer    IN */ {OK, OK, __, eo, __, ea, __, cm, __, __, __, __, __, FR, IN, IN, __, __, __, __, E1, __, __, __, __, __, __, __, __, E1, __},
    /* 16 fraction   FR */ {OK, OK, __, eo, __, ea, __, cm, __, __, __, __, __, __, FR, FR, __, __, __, __, E1, __, __, __, __, __, __, __, __, E1, __},
    /* 17 exp-mark   E1 */ {__, __, __, __, __, __, __, __, __, __, __, E2, E2, __, E3, E3, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /* 18 exp-sign   E2 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, E3, E3, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /* 19 exponent   E3 */ {OK, OK, __, eo, __, ea, __, cm, __, __, __, __, __, __, E3, E3, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /* 20 after-t    T1 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, T2, __, __, __, __, __, __},
    /* 21 after-tr   T2 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, T3, __, __, __},
    /* 22 after-tru  T3 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, OK, __, __, __, __, __, __, __, __, __, __},
    /* 23 after-f    F1 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, F2, __, __, __, __, __, __, __, __, __, __, __, __, __, __},
    /* 24 after-fa   F2 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, F3, __, __, __, __, __, __, __, __},
    /* 25 after-fal  F3 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, F4, __, __, __, __, __},
    /* 26 after-fals F4 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, OK, __, __, __, __, __, __, __, __, __, __},
    /* 27 after-n    N1 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, N2, __, __, __},
    /* 28 after-nu   N2 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, N3, __, __, __, __, __, __, __, __},
    /* 29 after-nul  N3 */ {__, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, __, OK, __, __, __, __, __, __, __, __},
};

// clang-format on

#undef cl
#undef cm
#undef qt
#undef ba
#undef bo
#undef ea
#undef eo
#undef ec

// Modes on the stack.
enum {
  MODE_ARRAY = 0,
  MODE_DONE = 1,
  MODE_KEY = 2,
  MODE_OBJECT = 3,
};

int reject(JSON_checker jc) {
  JSON_checker_delete(jc);
  return 0;
}

// Pushes a mode; false when the stack is full.
bool push(JSON_checker jc, int mode) {
  jc->top += 1;
  if (jc->top >= jc->depth) return false;
  jc->stack[jc->top] = mode;
  return true;
}

// Pops a mode, which must be the given one.
bool pop(JSON_checker jc, int mode) {
  if (jc->top < 0 || jc->stack[jc->top] != mode) return false;
  jc->top -= 1;
  return true;
}

}  // namespace

JSON_checker new_JSON_checker(int depth) {
  JSON_checker jc = static_cast<JSON_checker>(std::malloc(sizeof(JSON_checker_struct)));
  jc->state = GO;
  jc->depth = depth;
  jc->top = -1;
  jc->stack = static_cast<int*>(std::calloc(static_cast<size_t>(depth), sizeof(int)));
  push(jc, MODE_DONE);
  return jc;
}

void JSON_checker_delete(JSON_checker jc) {
  std::free(jc->stack);
  std::free(jc);
}

int JSON_checker_char(JSON_checker jc, int next_char) {
  if (next_char < 0) return reject(jc);
  int next_class = next_char >= 128 ? C_ETC : ascii_class[next_char];
  if (next_class < 0) return reject(jc);

  int next_state = state_transition_table[jc->state][next_class];
  if (next_state >= 0) {
    jc->state = next_state;
    return 1;
  }
  switch (next_state) {
    case A_END_EMPTY_OBJECT:  // }  right after {
      if (!pop(jc, MODE_KEY)) return reject(jc);
      jc->state = OK;
      break;

    case A_END_OBJECT:  // }
      if (!pop(jc, MODE_OBJECT)) return reject(jc);
      jc->state = OK;
      break;

    case A_END_ARRAY:  // ]
      if (!pop(jc, MODE_ARRAY)) return reject(jc);
      jc->state = OK;
      break;

    case A_BEGIN_OBJECT:  // {
      if (!push(jc, MODE_KEY)) return reject(jc);
      jc->state = OB;
      break;

    case A_BEGIN_ARRAY:  // [
      if (!push(jc, MODE_ARRAY)) return reject(jc);
      jc->state = AR;
      break;

    case A_END_STRING:  // "  closing a key or a value
      switch (jc->stack[jc->top]) {
        case MODE_KEY:
          jc->state = CO;
          break;
        case MODE_ARRAY:
        case MODE_OBJECT:
          jc->state = OK;
          break;
        default:
          return reject(jc);
      }
      break;

    case A_COMMA:  // ,
      switch (jc->stack[jc->top]) {
        case MODE_OBJECT:
          // The next member starts with a key again.
          jc->stack[jc->top] = MODE_KEY;
          jc->state = KE;
          break;
        case MODE_ARRAY:
          jc->state = VA;
          break;
        default:
          return reject(jc);
      }
      break;

    case A_COLON:  // :
      if (jc->stack[jc->top] != MODE_KEY) return reject(jc);
      jc->stack[jc->top] = MODE_OBJECT;
      jc->state = VA;
      break;

    default:  // no entry
      return reject(jc);
  }
  return 1;
}

int JSON_checker_done(JSON_checker jc) {
  return jc->state == OK && jc->top >= 0 && jc->stack[jc->top] == MODE_DONE;
}
