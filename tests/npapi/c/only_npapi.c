/* npapi.h must compile on its own, as C. */
#include <npapi.h>
