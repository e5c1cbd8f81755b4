#include "textstats.h"

#include <string.h>

#include "buffer.h"

static const uint64_t word_hash_start = 0x14650fb0739d0383ULL;
static const uint64_t word_hash_prime = 0x100000001b3ULL;

void tessel_textstats_reset(tessel_textstats_t *stats)
{
    memset(stats, 0, sizeof(*stats));
}

static inline uint32_t saturating_add(uint32_t a, uint64_t b)
{
    uint64_t sum = (uint64_t) a + b;
    return sum > UINT32_MAX ? UINT32_MAX : (uint32_t) sum;
}

uint64_t tessel_word_hash(const uint8_t *bytes, size_t length)
{
    uint64_t hash = word_hash_start;
    for (size_t i = 0; i < length; i++) {
        hash ^= tessel_ascii_lower(bytes[i]);
        hash *= word_hash_prime;
    }
    return hash;
}

static inline bool is_ascii_vowel(uint8_t byte)
{
    switch (byte | 0x20) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
        return true;
    default:
        return false;
    }
}

/* Second bytes of the UTF-8 forms of Ä, Ö, Ü, ä, ö, ü (first byte 0xC3). */
static inline bool is_umlaut_tail(uint8_t byte)
{
    return byte == 0x84 || byte == 0x96 || byte == 0x9C || byte == 0xA4 || byte == 0xB6
        || byte == 0xBC;
}

uint32_t tessel_word_syllables(const uint8_t *bytes, size_t length)
{
    uint32_t count = 0;
    bool after_c3 = false;
    bool in_group = false;
    for (size_t i = 0; i < length; i++) {
        uint8_t byte = bytes[i];
        if (byte == 0xC3) {
            after_c3 = true;
            continue;
        }
        bool vowel = after_c3 ? is_umlaut_tail(byte) : is_ascii_vowel(byte);
        after_c3 = false;
        if (vowel) {
            if (!in_group) {
                count++;
                in_group = true;
            }
        } else {
            in_group = false;
        }
    }
    return count == 0 ? 1 : count;
}

/* The word scan's table: the low byte is the ASCII-lower-cased byte for the hash; bit 8
 * marks an ASCII vowel (a e i o u y, either case), bit 9 the second byte of a UTF-8 umlaut
 * (after 0xC3), bit 10 the byte 0xC3 itself. */
#define VOWEL(b)                                                                          \
    (((b) | 0x20) == 'a' || ((b) | 0x20) == 'e' || ((b) | 0x20) == 'i'                    \
     || ((b) | 0x20) == 'o' || ((b) | 0x20) == 'u' || ((b) | 0x20) == 'y')
#define UMLAUT(b) ((b) == 0x84 || (b) == 0x96 || (b) == 0x9C || (b) == 0xA4 || (b) == 0xB6 \
                   || (b) == 0xBC)
#define ENTRY(b)                                                                          \
    (uint16_t) (((b) >= 'A' && (b) <= 'Z' ? (b) + 32 : (b)) | (VOWEL(b) ? 0x100 : 0)       \
                | (UMLAUT(b) ? 0x200 : 0) | ((b) == 0xC3 ? 0x400 : 0))
#define ENTRY2(n) ENTRY(n), ENTRY((n) + 1)
#define ENTRY4(n) ENTRY2(n), ENTRY2((n) + 2)
#define ENTRY8(n) ENTRY4(n), ENTRY4((n) + 4)
#define ENTRY16(n) ENTRY8(n), ENTRY8((n) + 8)
#define ENTRY32(n) ENTRY16(n), ENTRY16((n) + 16)
#define ENTRY64(n) ENTRY32(n), ENTRY32((n) + 32)
#define ENTRY128(n) ENTRY64(n), ENTRY64((n) + 64)
static const uint16_t word_table[256] = {ENTRY128(0), ENTRY128(128)};

/* spread[b] has byte k set to bit k of b. */
#define SPREAD(b)                                                                         \
    ((uint64_t) ((b) & 1) | (uint64_t) (((b) >> 1) & 1) << 8                              \
     | (uint64_t) (((b) >> 2) & 1) << 16 | (uint64_t) (((b) >> 3) & 1) << 24              \
     | (uint64_t) (((b) >> 4) & 1) << 32 | (uint64_t) (((b) >> 5) & 1) << 40              \
     | (uint64_t) (((b) >> 6) & 1) << 48 | (uint64_t) (((b) >> 7) & 1) << 56)
#define SPREAD2(n) SPREAD(n), SPREAD((n) + 1)
#define SPREAD4(n) SPREAD2(n), SPREAD2((n) + 2)
#define SPREAD8(n) SPREAD4(n), SPREAD4((n) + 4)
#define SPREAD16(n) SPREAD8(n), SPREAD8((n) + 8)
#define SPREAD32(n) SPREAD16(n), SPREAD16((n) + 16)
#define SPREAD64(n) SPREAD32(n), SPREAD32((n) + 32)
#define SPREAD128(n) SPREAD64(n), SPREAD64((n) + 64)
static const uint64_t spread[256] = {SPREAD128(0), SPREAD128(128)};

/* A byte lane holds at most 255 before it must be moved to the totals. */
static const uint32_t lane_limit = 255;

static void bitcounts_flush(tessel_bitcounts_t *counts)
{
    for (unsigned k = 0; k < 8; k++) {
        uint64_t lane = counts->lanes[k];
        for (unsigned j = 0; j < 8; j++) {
            counts->ones[8 * k + j] += (lane >> (8 * j)) & 0xFF;
        }
        counts->lanes[k] = 0;
    }
    counts->pending = 0;
}

static inline void bitcounts_add(tessel_bitcounts_t *counts, uint64_t hash)
{
    for (unsigned k = 0; k < 8; k++) {
        counts->lanes[k] += spread[(hash >> (8 * k)) & 0xFF];
    }
    counts->words++;
    if (++counts->pending == lane_limit) {
        bitcounts_flush(counts);
    }
}

void tessel_bitcounts_add(tessel_bitcounts_t *counts, uint64_t hash)
{
    bitcounts_add(counts, hash);
}

int64_t tessel_bitcounts_counter(tessel_bitcounts_t *counts, unsigned bit)
{
    bitcounts_flush(counts);
    return 2 * (int64_t) counts->ones[bit] - (int64_t) counts->words;
}

/* Counter i is 2 * ones - words; its bit is set when that is above 0. */
static uint64_t fold_sum(tessel_bitcounts_t *a, tessel_bitcounts_t *b)
{
    bitcounts_flush(a);
    if (b != NULL) {
        bitcounts_flush(b);
    }
    uint64_t words = a->words + (b != NULL ? b->words : 0);
    uint64_t fingerprint = 0;
    for (unsigned bit = 0; bit < 64; bit++) {
        uint64_t ones = a->ones[bit] + (b != NULL ? b->ones[bit] : 0);
        if (2 * ones > words) {
            fingerprint |= (uint64_t) 1 << bit;
        }
    }
    return fingerprint;
}

uint64_t tessel_bitcounts_fold(tessel_bitcounts_t *counts)
{
    return fold_sum(counts, NULL);
}

uint64_t tessel_textstats_page_fingerprint(tessel_textstats_t *stats)
{
    return fold_sum(&stats->content_bits, &stats->outside_bits);
}

uint64_t tessel_textstats_content_fingerprint(tessel_textstats_t *stats)
{
    return fold_sum(&stats->content_bits, NULL);
}

void tessel_textstats_count(tessel_textstats_t *stats, const uint8_t *bytes, size_t length,
                            uint32_t depth)
{
    size_t i = 0;
    while (i < length) {
        while (i < length && bytes[i] <= 0x20) {
            i++;
        }
        if (i == length) {
            break;
        }
        /* One pass over the word for hash and syllables, without branches on the letters
         * (vowels and consonants alternate too irregularly to predict). */
        size_t start = i;
        uint64_t hash = word_hash_start;
        uint32_t syllables = 0;
        uint32_t after_c3 = 0;
        uint32_t in_group = 0;
        while (i < length && bytes[i] > 0x20) {
            uint32_t entry = word_table[bytes[i++]];
            hash ^= entry & 0xFFu;
            hash *= word_hash_prime;
            /* bit 8: a vowel after any byte but 0xC3, bit 9: one right after it */
            uint32_t vowel = (entry >> (8 + after_c3)) & 1u;
            uint32_t is_c3 = (entry >> 10) & 1u;
            syllables += vowel & (in_group ^ 1u);
            in_group = (in_group & is_c3) | vowel;
            after_c3 = is_c3;
        }
        uint8_t last = bytes[i - 1];
        size_t word_length = i - start;

        stats->word_count = saturating_add(stats->word_count, 1);
        stats->text_bytes = saturating_add(stats->text_bytes, word_length);
        stats->syllable_count = saturating_add(stats->syllable_count,
                                               syllables == 0 ? 1 : syllables);
        /* "!" or "?" ends a sentence; so does a final "." that is the word's only dot. */
        if (last == '!' || last == '?'
            || (last == '.' && memchr(bytes + start, '.', word_length - 1) == NULL)) {
            stats->sentence_count = saturating_add(stats->sentence_count, 1);
        }

        if (depth == 0) {
            stats->content_area_word_count = saturating_add(stats->content_area_word_count, 1);
            bitcounts_add(&stats->content_bits, hash);
        } else {
            bitcounts_add(&stats->outside_bits, hash);
        }
    }
}

bool tessel_contains_ci(const uint8_t *haystack, size_t haystack_length,
                        const uint8_t *needle, size_t needle_length)
{
    if (needle_length == 0 || needle_length > haystack_length) {
        return false;
    }
    size_t last = haystack_length - needle_length;
    for (size_t i = 0; i <= last; i++) {
        if (tessel_ascii_lower(haystack[i]) != needle[0]) {
            continue;
        }
        size_t k = 1;
        while (k < needle_length && tessel_ascii_lower(haystack[i + k]) == needle[k]) {
            k++;
        }
        if (k == needle_length) {
            return true;
        }
    }
    return false;
}

static bool matches_pattern(const tessel_content_rules_t *rules, const uint8_t *value,
                            size_t length)
{
    if (value == NULL) {
        return false;
    }
    for (uint32_t p = 0; p < rules->pattern_count; p++) {
        if (tessel_contains_ci(value, length, rules->patterns[p], rules->pattern_lengths[p])) {
            return true;
        }
    }
    return false;
}

void tessel_textstats_enter(tessel_textstats_t *stats, const tessel_content_rules_t *rules,
                            uintptr_t element, const uint8_t *class_value,
                            size_t class_length, const uint8_t *id_value, size_t id_length)
{
    bool excluded = false;
    if (element != 0) {
        for (uint32_t k = 0; k < rules->excluded_count; k++) {
            if (rules->excluded_elements[k] == element) {
                excluded = true;
                break;
            }
        }
    }
    if (!excluded && rules->pattern_count > 0) {
        /* class is tested before id */
        excluded = matches_pattern(rules, class_value, class_length)
                || matches_pattern(rules, id_value, id_length);
    }
    if (stats->depth >= TESSEL_CONTENT_STACK_SIZE) {
        return;
    }
    if (excluded || stats->depth >= 1) {
        stats->stack[stats->depth].element = element;
        stats->stack[stats->depth].excluded = excluded;
        stats->depth++;
    }
}

void tessel_textstats_leave(tessel_textstats_t *stats, uintptr_t element)
{
    uint32_t i = stats->depth;
    while (i > 0) {
        i--;
        if (stats->stack[i].element == element) {
            for (uint32_t above = i + 1; above < stats->depth; above++) {
                if (stats->stack[above].excluded) {
                    return;
                }
            }
            stats->depth = i;
            return;
        }
    }
}
