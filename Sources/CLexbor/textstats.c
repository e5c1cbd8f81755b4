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

static inline void tally(int64_t counters[64], uint64_t hash)
{
    /* Branch-free so that the compiler can vectorise the 64 lanes. */
    for (unsigned bit = 0; bit < 64; bit++) {
        counters[bit] += (int64_t) ((hash >> bit) & 1u) * 2 - 1;
    }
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
        size_t start = i;
        while (i < length && bytes[i] > 0x20) {
            i++;
        }
        const uint8_t *word = bytes + start;
        size_t word_length = i - start;

        stats->word_count = saturating_add(stats->word_count, 1);
        stats->text_bytes = saturating_add(stats->text_bytes, word_length);
        stats->syllable_count = saturating_add(stats->syllable_count,
                                               tessel_word_syllables(word, word_length));

        uint8_t last = word[word_length - 1];
        if (last == '!' || last == '?') {
            stats->sentence_count = saturating_add(stats->sentence_count, 1);
        } else if (last == '.' && memchr(word, '.', word_length - 1) == NULL) {
            stats->sentence_count = saturating_add(stats->sentence_count, 1);
        }

        uint64_t hash = tessel_word_hash(word, word_length);
        tally(stats->page_counters, hash);
        if (depth == 0) {
            stats->content_area_word_count = saturating_add(stats->content_area_word_count, 1);
            tally(stats->content_counters, hash);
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

uint64_t tessel_textstats_fold(const int64_t counters[64])
{
    uint64_t fingerprint = 0;
    for (unsigned bit = 0; bit < 64; bit++) {
        if (counters[bit] > 0) {
            fingerprint |= (uint64_t) 1 << bit;
        }
    }
    return fingerprint;
}
