/* Growable buffers of the extraction layer: the byte arena that holds every text of a
 * result, the capture buffer and the entry arrays. Sizes are computed in 64 bits and
 * never exceed the 32-bit range of the text slots; growth beyond it fails like an
 * allocation that could not get memory. */
#ifndef CLEXBOR_BUFFER_H
#define CLEXBOR_BUFFER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "CLexbor/tessel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The capacity that holds `needed` units, doubling `capacity` (or `initial` when it is
 * 0). Returns false when `needed` exceeds UINT32_MAX; a doubling that would pass
 * UINT32_MAX stops at UINT32_MAX. */
bool tessel_grow_capacity(uint64_t capacity, uint64_t needed, uint32_t initial,
                          uint32_t *new_capacity);

/* Makes room for `needed` elements of `element_size` bytes in *data, reallocating with
 * lexbor's allocator. Returns false (leaving the buffer as it was) when memory or the
 * 32-bit range runs out. */
bool tessel_reserve(void **data, uint32_t *capacity, uint64_t needed, size_t element_size,
                    uint32_t initial);

typedef struct tessel_bytes {
    uint8_t *data;
    uint32_t length;
    uint32_t capacity;
} tessel_bytes_t;

/* Appends bytes; returns false and appends nothing when the buffer cannot grow. */
bool tessel_bytes_append(tessel_bytes_t *buffer, const uint8_t *bytes, size_t length,
                         uint32_t initial);

void tessel_bytes_release(tessel_bytes_t *buffer);

/* HTML whitespace: tab, line feed, form feed, carriage return, space. */
static inline bool tessel_is_space(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

static inline uint8_t tessel_ascii_lower(uint8_t byte)
{
    return (byte >= 'A' && byte <= 'Z') ? (uint8_t) (byte + 32) : byte;
}

/* Stores `bytes` into the arena with leading and trailing whitespace dropped and every
 * inner whitespace run turned into one space. Storing nothing, or failing to grow,
 * gives a slot of length 0. */
tessel_str_t tessel_arena_store_collapsed(tessel_bytes_t *arena, const uint8_t *bytes,
                                          size_t length);

/* Stores a URL attribute value as browsers read it: leading and trailing whitespace dropped,
 * every tab, line feed and carriage return inside removed (a link split over lines is one
 * address), every other byte kept, spaces included. Storing nothing, or failing to grow, gives
 * a slot of length 0. */
tessel_str_t tessel_arena_store_url(tessel_bytes_t *arena, const uint8_t *bytes, size_t length);

/* Stores `bytes` unchanged (element names). */
tessel_str_t tessel_arena_store_raw(tessel_bytes_t *arena, const uint8_t *bytes,
                                    size_t length);

/* ASCII case-insensitive comparison of `length` bytes. */
bool tessel_equal_ci(const uint8_t *a, size_t a_length, const char *b);

/* Whether `bytes`, after leading HTML whitespace, begin with the lower-case ASCII
 * `prefix`, ignoring ASCII case. */
bool tessel_starts_with_ci_after_space(const uint8_t *bytes, size_t length,
                                       const char *prefix);

#ifdef __cplusplus
}
#endif

#endif
