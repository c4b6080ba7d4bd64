/* nptypes.h must compile on its own, as C. */
#include <nptypes.h>
