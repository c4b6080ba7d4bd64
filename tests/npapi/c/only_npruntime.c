/* npruntime.h must compile on its own, as C. */
#include <npruntime.h>
