#include "CLexbor/tessel_common.h"

#include <lexbor/core/base.h>

/* The layer links lexbor statically, so the header's version is the linked one. */
const char *tessel_lexbor_version(void)
{
    return LEXBOR_VERSION_STRING;
}
