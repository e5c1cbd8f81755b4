/* The whole flat interface of the extraction layer. */
#ifndef CLEXBOR_CLEXBOR_H
#define CLEXBOR_CLEXBOR_H

#include "CLexbor/tessel_common.h"
#include "CLexbor/tessel_extract.h"
#include "CLexbor/tessel_dom.h"

#endif
