/* npfunctions.h must compile on its own, as C. */
#include <npfunctions.h>
