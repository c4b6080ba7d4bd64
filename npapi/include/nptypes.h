/* Fixed-width integers and bool for the NPAPI headers, in C and in C++. */
#ifndef nptypes_h_
#define nptypes_h_

#include <stddef.h>
#include <stdint.h>

#if !defined(__cplusplus)
/* NPVariant holds a bool and the scripting callbacks return one. */
#include <stdbool.h>
#endif

#endif /* nptypes_h_ */
