/* Shared types of the tessel_ extraction layer: text slots into a handle's arena,
 * return codes and the version of the linked HTML library. */
#ifndef CLEXBOR_TESSEL_COMMON_H
#define CLEXBOR_TESSEL_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text inside the owning handle's arena. A length of 0 means "no value";
 * arena texts are not terminated. */
typedef struct tessel_str {
    uint32_t offset;
    uint32_t length;
} tessel_str_t;

/* Return codes of the tessel_ functions. */
enum {
    TESSEL_OK = 0,
    TESSEL_ERROR_ARGUMENT = -1,  /* handle or result record missing */
    TESSEL_ERROR_BEGIN = -2,     /* the tokenizer could not begin */
    TESSEL_ERROR_INPUT = -3,     /* the tokenizer failed on the input */
    TESSEL_ERROR_END = -4        /* the tokenizer failed at its end */
};

/* Version of the linked HTML library, e.g. "3.0.1"; a constant terminated text. */
const char *tessel_lexbor_version(void);

#ifdef __cplusplus
}
#endif

#endif
