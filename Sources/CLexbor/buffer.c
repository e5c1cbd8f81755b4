#include "buffer.h"

#include <string.h>

#include <lexbor/core/base.h>
#include <lexbor/core/lexbor.h>

bool tessel_grow_capacity(uint64_t capacity, uint64_t needed, uint32_t initial,
                          uint32_t *new_capacity)
{
    if (needed > UINT32_MAX) {
        return false;
    }
    uint64_t result = capacity != 0 ? capacity : (initial != 0 ? initial : 1);
    while (result < needed) {
        result *= 2;
    }
    *new_capacity = result > UINT32_MAX ? UINT32_MAX : (uint32_t) result;
    return true;
}

bool tessel_reserve(void **data, uint32_t *capacity, uint64_t needed, size_t element_size,
                    uint32_t initial)
{
    if (needed <= *capacity && *data != NULL) {
        return true;
    }
    uint32_t grown;
    if (!tessel_grow_capacity(*capacity, needed, initial, &grown)) {
        return false;
    }
    /* 64-bit product: a u32 count times a small element size cannot wrap here. */
    uint64_t bytes = (uint64_t) grown * (uint64_t) element_size;
    if (bytes > SIZE_MAX) {
        return false;
    }
    void *moved = lexbor_realloc(*data, (size_t) bytes);
    if (moved == NULL) {
        return false;
    }
    *data = moved;
    *capacity = grown;
    return true;
}

bool tessel_bytes_append(tessel_bytes_t *buffer, const uint8_t *bytes, size_t length,
                         uint32_t initial)
{
    if (length == 0) {
        return true;
    }
    uint64_t needed = (uint64_t) buffer->length + (uint64_t) length;
    if (!tessel_reserve((void **) &buffer->data, &buffer->capacity, needed, 1, initial)) {
        return false;
    }
    memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length = (uint32_t) needed;
    return true;
}

void tessel_bytes_release(tessel_bytes_t *buffer)
{
    lexbor_free(buffer->data);
    buffer->data = NULL;
    buffer->length = 0;
    buffer->capacity = 0;
}

static const uint32_t arena_initial_capacity = 4096;

/* Room for `length` more bytes plus one, as the arena's growth rule asks. */
static bool arena_reserve(tessel_bytes_t *arena, size_t length)
{
    uint64_t needed = (uint64_t) arena->length + (uint64_t) length + 1;
    if (needed <= arena->capacity && arena->data != NULL) {
        return true;
    }
    return tessel_reserve((void **) &arena->data, &arena->capacity, needed, 1,
                          arena_initial_capacity);
}

/* The run of `bytes` without leading and trailing whitespace, with room for it in the arena;
 * false when nothing is left or the arena cannot grow. */
static bool trimmed_with_room(tessel_bytes_t *arena, const uint8_t *bytes, size_t length,
                              size_t *begin, size_t *end)
{
    *begin = 0;
    *end = length;
    while (*begin < *end && tessel_is_space(bytes[*begin])) {
        (*begin)++;
    }
    while (*end > *begin && tessel_is_space(bytes[*end - 1])) {
        (*end)--;
    }
    return *begin != *end && arena_reserve(arena, *end - *begin);
}

/* How many of the (up to eight) bytes from `bytes` are at least `floor` (at most 128), counted
 * from the first, and copies them, eight bytes at a time: most of a text or URL lies between
 * the few bytes the stores change. The lowest byte flagged by the borrow test is exact. `out`
 * must have room for eight bytes. */
static inline size_t copy_run_above(uint8_t *out, const uint8_t *bytes, size_t available,
                                    uint8_t floor)
{
    size_t copied = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (available - copied >= 8) {
        uint64_t word;
        memcpy(&word, bytes + copied, 8);
        memcpy(out + copied, &word, 8);
        uint64_t low = (word - 0x0101010101010101ULL * floor) & ~word & 0x8080808080808080ULL;
        if (low != 0) {
            return copied + (size_t) (__builtin_ctzll(low) / 8);
        }
        copied += 8;
    }
#else
    (void) out;
    (void) bytes;
    (void) available;
    (void) floor;
#endif
    return copied;
}

tessel_str_t tessel_arena_store_collapsed(tessel_bytes_t *arena, const uint8_t *bytes,
                                          size_t length)
{
    tessel_str_t slot = {0, 0};
    size_t begin, end;
    if (!trimmed_with_room(arena, bytes, length, &begin, &end)) {
        return slot;
    }
    uint8_t *out = arena->data + arena->length;
    uint8_t *write = out;
    bool in_space = false;
    for (size_t i = begin; i < end; i++) {
        if (!in_space) {
            /* Bytes above the space are copied as they are. The output never runs ahead of the
             * input, so eight bytes written at `write` stay within the room reserved. */
            size_t run = copy_run_above(write, bytes + i, end - i, 0x21);
            write += run;
            i += run;
            if (i == end) {
                break;
            }
        }
        uint8_t byte = bytes[i];
        if (tessel_is_space(byte)) {
            in_space = true;
            continue;
        }
        if (in_space) {
            *write++ = ' ';
            in_space = false;
        }
        *write++ = byte;
    }
    slot.offset = arena->length;
    slot.length = (uint32_t) (write - out);
    arena->length += slot.length;
    return slot;
}

tessel_str_t tessel_arena_store_url(tessel_bytes_t *arena, const uint8_t *bytes, size_t length)
{
    tessel_str_t slot = {0, 0};
    size_t begin, end;
    if (!trimmed_with_room(arena, bytes, length, &begin, &end)) {
        return slot;
    }
    uint8_t *out = arena->data + arena->length;
    uint8_t *write = out;
    for (size_t i = begin; i < end; i++) {
        /* Bytes above the carriage return are kept as they are. */
        size_t run = copy_run_above(write, bytes + i, end - i, 0x0E);
        write += run;
        i += run;
        if (i == end) {
            break;
        }
        uint8_t byte = bytes[i];
        if (byte != '\t' && byte != '\n' && byte != '\r') {
            *write++ = byte;
        }
    }
    slot.offset = arena->length;
    slot.length = (uint32_t) (write - out);
    arena->length += slot.length;
    return slot;
}

tessel_str_t tessel_arena_store_raw(tessel_bytes_t *arena, const uint8_t *bytes,
                                    size_t length)
{
    tessel_str_t slot = {0, 0};
    if (length == 0 || !arena_reserve(arena, length)) {
        return slot;
    }
    memcpy(arena->data + arena->length, bytes, length);
    slot.offset = arena->length;
    slot.length = (uint32_t) length;
    arena->length += slot.length;
    return slot;
}

bool tessel_equal_ci(const uint8_t *a, size_t a_length, const char *b)
{
    size_t b_length = strlen(b);
    if (a_length != b_length) {
        return false;
    }
    for (size_t i = 0; i < a_length; i++) {
        if (tessel_ascii_lower(a[i]) != tessel_ascii_lower((uint8_t) b[i])) {
            return false;
        }
    }
    return true;
}

bool tessel_starts_with_ci_after_space(const uint8_t *bytes, size_t length,
                                       const char *prefix)
{
    size_t i = 0;
    while (i < length && tessel_is_space(bytes[i])) {
        i++;
    }
    size_t prefix_length = strlen(prefix);
    if (length - i < prefix_length) {
        return false;
    }
    for (size_t k = 0; k < prefix_length; k++) {
        if (tessel_ascii_lower(bytes[i + k]) != (uint8_t) prefix[k]) {
            return false;
        }
    }
    return true;
}
