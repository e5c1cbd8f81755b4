/* Word statistics, the two SimHash fingerprints and the content-area stack that the
 * token callback drives. Works on bytes, stores no word and uses fixed memory. */
#ifndef CLEXBOR_TEXTSTATS_H
#define CLEXBOR_TEXTSTATS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSEL_CONTENT_STACK_SIZE 128u

typedef struct tessel_stack_entry {
    uintptr_t element;
    bool excluded;
} tessel_stack_entry_t;

/* The 64 per-bit counters of a SimHash. Counter i gains 1 for every word hash with bit i
 * set and loses 1 for every hash with it clear, so it equals 2 * ones[i] - words. The ones
 * are gathered eight bits at a time in byte lanes and moved to 64-bit totals before a lane
 * could overflow, which keeps the per-word cost at eight additions. */
typedef struct tessel_bitcounts {
    uint64_t lanes[8];
    uint32_t pending;
    uint64_t ones[64];
    uint64_t words;
} tessel_bitcounts_t;

typedef struct tessel_textstats {
    uint32_t word_count;
    uint32_t content_area_word_count;
    uint32_t syllable_count;
    uint32_t sentence_count;
    uint32_t text_bytes;
    /* Every word lands in exactly one of the two; the page's counters are their sum. */
    tessel_bitcounts_t content_bits;  /* words at content-area depth 0 */
    tessel_bitcounts_t outside_bits;  /* words inside excluded regions */
    tessel_stack_entry_t stack[TESSEL_CONTENT_STACK_SIZE];
    uint32_t depth;
} tessel_textstats_t;

/* The content-area part of the configuration, as the statistics read it. */
typedef struct tessel_content_rules {
    const uintptr_t *excluded_elements; /* 0 never matches */
    uint32_t excluded_count;
    uint64_t low_elements[4]; /* the excluded elements below 256 as bits (tessel_content_rules_index) */
    const uint8_t *const *patterns;      /* lower-case ASCII */
    const uint32_t *pattern_lengths;
    uint32_t pattern_count;
} tessel_content_rules_t;

void tessel_textstats_reset(tessel_textstats_t *stats);

/* Counts the words of one text token; `depth` is the content-area depth at its start. */
void tessel_textstats_count(tessel_textstats_t *stats, const uint8_t *bytes, size_t length,
                            uint32_t depth);

/* The same counts over bytes the caller no longer needs: they may be left changed (in ASCII
 * lower case), which saves the hash a table look-up per byte. */
void tessel_textstats_count_scratch(tessel_textstats_t *stats, uint8_t *bytes, size_t length,
                                    uint32_t depth);

/* The 64-bit word hash: FNV-1a form with its own start value over ASCII-lower-cased
 * bytes. */
uint64_t tessel_word_hash(const uint8_t *bytes, size_t length);

/* Syllables of one word (at least 1). */
uint32_t tessel_word_syllables(const uint8_t *bytes, size_t length);

/* Fills `low_elements` from the list of excluded elements; called whenever the list changes. */
void tessel_content_rules_index(tessel_content_rules_t *rules);

/* Start tag of a real element that is neither void nor self-closing. `class_value` and
 * `id_value` may be NULL (no value). */
void tessel_textstats_enter(tessel_textstats_t *stats, const tessel_content_rules_t *rules,
                            uintptr_t element, const uint8_t *class_value,
                            size_t class_length, const uint8_t *id_value, size_t id_length);

/* End tag of a real element. */
void tessel_textstats_leave(tessel_textstats_t *stats, uintptr_t element);

/* Adds one word hash to the counters. */
void tessel_bitcounts_add(tessel_bitcounts_t *counts, uint64_t hash);

/* Counter i of the SimHash: +1 per word with bit i set, -1 per word with it clear. */
int64_t tessel_bitcounts_counter(tessel_bitcounts_t *counts, unsigned bit);

/* Folds the counters into the fingerprint: bit i is set when counter i is above 0. */
uint64_t tessel_bitcounts_fold(tessel_bitcounts_t *counts);

/* Fingerprints of all counted words and of the content area's words. */
uint64_t tessel_textstats_page_fingerprint(tessel_textstats_t *stats);
uint64_t tessel_textstats_content_fingerprint(tessel_textstats_t *stats);

/* Text is classified 32 bytes at a time with AVX2 where the processor has it. Tests choose
 * with this: false selects the base classifier for the calls that follow, true the AVX2 one if
 * there is one; returns whether AVX2 is in use afterwards. */
bool tessel_textstats_use_avx2(bool wanted);

/* Whether `haystack` contains the lower-case `needle`, ignoring ASCII case. */
bool tessel_contains_ci(const uint8_t *haystack, size_t haystack_length,
                        const uint8_t *needle, size_t needle_length);

#ifdef __cplusplus
}
#endif

#endif
