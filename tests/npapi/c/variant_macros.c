/* The headers are C headers too: the variant macros expand to valid C, and
 * the value they store is the one their name promises. */
#include <npruntime.h>

int main(void) {
  NPVariant v;
  int failures = 0;

  BOOLEAN_TO_NPVARIANT(2, v); /* any non-zero value is stored as true */
  failures += !(NPVARIANT_IS_BOOLEAN(v) && NPVARIANT_TO_BOOLEAN(v) == true);

  INT32_TO_NPVARIANT(-7, v);
  failures += !(NPVARIANT_IS_INT32(v) && NPVARIANT_TO_INT32(v) == -7);

  DOUBLE_TO_NPVARIANT(0.5, v);
  failures += !(NPVARIANT_IS_DOUBLE(v) && NPVARIANT_TO_DOUBLE(v) == 0.5);

  STRINGZ_TO_NPVARIANT("korvel", v);
  failures += !(NPVARIANT_IS_STRING(v) && NPVARIANT_TO_STRING(v).UTF8Length == 6);

  STRINGN_TO_NPVARIANT("ab\0cd", 5, v); /* counted, not terminated */
  failures += !(NPVARIANT_IS_STRING(v) && NPVARIANT_TO_STRING(v).UTF8Length == 5);

  OBJECT_TO_NPVARIANT((NPObject*)NULL, v);
  failures += !NPVARIANT_IS_OBJECT(v);

  NULL_TO_NPVARIANT(v);
  failures += !(NPVARIANT_IS_NULL(v) && NPVARIANT_TO_OBJECT(v) == NULL);

  /* A statement macro must stay one statement under an unbraced if. */
  if (failures == 0)
    VOID_TO_NPVARIANT(v);
  else
    INT32_TO_NPVARIANT(1, v);
  failures += !NPVARIANT_IS_VOID(v);

  return failures;
}
