#include "textstats.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#include <stdatomic.h>
#define TESSEL_HAVE_AVX2_PATH 1
#endif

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

/* ---- The counting pass ----
 * Bytes are classified 64 at a time into bit masks (word byte, ASCII vowel, umlaut tail,
 * 0xC3, ".", "!" or "?"), and word splitting, syllables, words without vowels and sentence
 * ends are worked out on those masks with carries between blocks; only the word hash walks
 * the bytes one by one. A per-byte loop doing everything needed about four times the
 * instructions and mispredicted every word's end. */

typedef struct block_masks {
    uint64_t word;   /* above 0x20 */
    uint64_t vowel;  /* a e i o u y, either case */
    uint64_t umlaut; /* second byte of Ä Ö Ü ä ö ü */
    uint64_t c3;     /* 0xC3 */
    uint64_t dot;    /* "." */
    uint64_t stop;   /* "!" or "?" */
} block_masks_t;

/* The classes of a 64-byte block in vector lanes of WIDTH bytes, written once for the base
 * instruction set (SSE2) and for AVX2: VEC is the vector type, the others its intrinsics. */
#define CLASSIFY_LANES(block, masks, VEC, WIDTH, LOAD, OR, EQ, MAXU8, SET1, MOVEMASK)       \
    do {                                                                                  \
        uint64_t word_ = 0, vowel_ = 0, umlaut_ = 0, c3_ = 0, dot_ = 0, stop_ = 0;        \
        for (unsigned k_ = 0; k_ < 64 / (WIDTH); k_++) {                                  \
            VEC x_ = LOAD((const VEC *) (const void *) ((block) + (WIDTH) * k_));         \
            VEC folded_ = OR(x_, SET1(0x20));                                             \
            VEC above_ = EQ(MAXU8(x_, SET1(0x21)), x_);                                   \
            VEC vowels_ = OR(OR(OR(EQ(folded_, SET1('a')), EQ(folded_, SET1('e'))),       \
                                OR(EQ(folded_, SET1('i')), EQ(folded_, SET1('o')))),      \
                             OR(EQ(folded_, SET1('u')), EQ(folded_, SET1('y'))));         \
            VEC tails_ = OR(OR(OR(EQ(x_, SET1((char) 0x84)), EQ(x_, SET1((char) 0x96))),  \
                               OR(EQ(x_, SET1((char) 0x9C)), EQ(x_, SET1((char) 0xA4)))), \
                            OR(EQ(x_, SET1((char) 0xB6)), EQ(x_, SET1((char) 0xBC))));    \
            unsigned shift_ = (WIDTH) * k_;                                               \
            word_ |= (uint64_t) (uint32_t) MOVEMASK(above_) << shift_;                    \
            vowel_ |= (uint64_t) (uint32_t) MOVEMASK(vowels_) << shift_;                  \
            umlaut_ |= (uint64_t) (uint32_t) MOVEMASK(tails_) << shift_;                  \
            c3_ |= (uint64_t) (uint32_t) MOVEMASK(EQ(x_, SET1((char) 0xC3))) << shift_;   \
            dot_ |= (uint64_t) (uint32_t) MOVEMASK(EQ(x_, SET1('.'))) << shift_;          \
            stop_ |= (uint64_t) (uint32_t) MOVEMASK(OR(EQ(x_, SET1('!')), EQ(x_, SET1('?')))) \
                     << shift_;                                                           \
        }                                                                                 \
        (masks)->word = word_;                                                            \
        (masks)->vowel = vowel_;                                                          \
        (masks)->umlaut = umlaut_;                                                        \
        (masks)->c3 = c3_;                                                                \
        (masks)->dot = dot_;                                                              \
        (masks)->stop = stop_;                                                            \
    } while (0)

#if !defined(__SSE2__)
/* A byte's classes as bits: 0 above 0x20, 1 ASCII vowel, 2 umlaut tail, 3 0xC3, 4 ".",
 * 5 "!" or "?". */
#define CLASS(b)                                                                          \
    (uint8_t) (((b) > 0x20 ? 1 : 0) | (VOWEL(b) ? 2 : 0) | (UMLAUT(b) ? 4 : 0)             \
               | ((b) == 0xC3 ? 8 : 0) | ((b) == '.' ? 16 : 0)                            \
               | ((b) == '!' || (b) == '?' ? 32 : 0))
#define CLASS2(n) CLASS(n), CLASS((n) + 1)
#define CLASS4(n) CLASS2(n), CLASS2((n) + 2)
#define CLASS8(n) CLASS4(n), CLASS4((n) + 4)
#define CLASS16(n) CLASS8(n), CLASS8((n) + 8)
#define CLASS32(n) CLASS16(n), CLASS16((n) + 16)
#define CLASS64(n) CLASS32(n), CLASS32((n) + 32)
#define CLASS128(n) CLASS64(n), CLASS64((n) + 64)
static const uint8_t class_table[256] = {CLASS128(0), CLASS128(128)};

/* Bit `bit` of each of the eight bytes of `classes`, as the bits of one byte. */
static inline uint64_t gather_bits(uint64_t classes, unsigned bit)
{
    return (((classes >> bit) & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56;
}
#endif

static void classify_block(const uint8_t *block, block_masks_t *masks)
{
#if defined(__SSE2__)
    CLASSIFY_LANES(block, masks, __m128i, 16, _mm_loadu_si128, _mm_or_si128, _mm_cmpeq_epi8,
                   _mm_max_epu8, _mm_set1_epi8, _mm_movemask_epi8);
#else
    /* Eight bytes' classes side by side, then one class bit of each gathered into a byte. */
    block_masks_t m = {0, 0, 0, 0, 0, 0};
    for (unsigned g = 0; g < 8; g++) {
        uint64_t classes = 0;
        for (unsigned j = 0; j < 8; j++) {
            classes |= (uint64_t) class_table[block[8 * g + j]] << (8 * j);
        }
        m.word |= gather_bits(classes, 0) << (8 * g);
        m.vowel |= gather_bits(classes, 1) << (8 * g);
        m.umlaut |= gather_bits(classes, 2) << (8 * g);
        m.c3 |= gather_bits(classes, 3) << (8 * g);
        m.dot |= gather_bits(classes, 4) << (8 * g);
        m.stop |= gather_bits(classes, 5) << (8 * g);
    }
    *masks = m;
#endif
}

#if defined(TESSEL_HAVE_AVX2_PATH)
/* The same classes 32 bytes at a time, for processors with AVX2 (chosen at run time: the
 * build targets the base instruction set). Every class but "above 0x20" is a set of high
 * nibbles times a set of low nibbles, so one table look-up per nibble and an AND give each
 * byte eight class bits, instead of a comparison per byte value:
 *   bit 7  a e i o, either case (high 4 or 6, low 1 5 9 F)
 *   bit 6  u y, either case      (high 5 or 7, low 5 9)
 *   bit 5  umlaut tail 84 A4     (high 8 or A, low 4)
 *   bit 4  umlaut tail 96 9C B6 BC (high 9 or B, low 6 C)
 *   bit 3  0xC3;  bit 2  ".";  bit 1  "!";  bit 0  "?"
 * A class's bits are shifted up to each byte's top bit, which the byte mask collects. */
__attribute__((target("avx2"))) static inline void classify_block_avx2(const uint8_t *block,
                                                                       block_masks_t *masks,
                                                                       uint8_t *lowered)
{
    #define C(value) ((char) (value))
    const __m256i low_classes = _mm256_setr_epi8(
        0, C(0x80 | 0x02), 0, 0x08, 0x20, C(0x80 | 0x40), 0x10, 0, 0, C(0x80 | 0x40), 0, 0, 0x10, 0,
        0x04, C(0x80 | 0x01), 0, C(0x80 | 0x02), 0, 0x08, 0x20, C(0x80 | 0x40), 0x10, 0, 0,
        C(0x80 | 0x40), 0, 0, 0x10, 0, 0x04, C(0x80 | 0x01));
    const __m256i high_classes = _mm256_setr_epi8(
        0, 0, 0x04 | 0x02, 0x01, C(0x80), 0x40, C(0x80), 0x40, 0x20, 0x10, 0x20, 0x10, 0x08, 0, 0, 0,
        0, 0, 0x04 | 0x02, 0x01, C(0x80), 0x40, C(0x80), 0x40, 0x20, 0x10, 0x20, 0x10, 0x08, 0, 0, 0);
#undef C
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i after_space = _mm256_set1_epi8(0x21);
    uint64_t word = 0, vowel = 0, umlaut = 0, c3 = 0, dot = 0, stop = 0;
    for (unsigned half = 0; half < 2; half++) {
        __m256i x = _mm256_loadu_si256((const __m256i *) (const void *) (block + 32 * half));
        if (lowered != NULL) {
            /* A-Z are the bytes that land below -102 (signed) once 0x3F is added. */
            __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8((char) (-128 + 26)),
                                              _mm256_add_epi8(x, _mm256_set1_epi8(0x3F)));
            _mm256_storeu_si256((__m256i *) (void *) (lowered + 32 * half),
                                _mm256_or_si256(x, _mm256_and_si256(upper, _mm256_set1_epi8(0x20))));
        }
        __m256i classes = _mm256_and_si256(
            _mm256_shuffle_epi8(low_classes, _mm256_and_si256(x, nibble)),
            _mm256_shuffle_epi8(high_classes, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
        unsigned shift = 32 * half;
        word |= (uint64_t) (uint32_t) _mm256_movemask_epi8(
                    _mm256_cmpeq_epi8(_mm256_max_epu8(x, after_space), x)) << shift;
        vowel |= (uint64_t) (uint32_t) _mm256_movemask_epi8(
                     _mm256_or_si256(classes, _mm256_slli_epi16(classes, 1))) << shift;
        umlaut |= (uint64_t) (uint32_t) _mm256_movemask_epi8(
                      _mm256_or_si256(_mm256_slli_epi16(classes, 2), _mm256_slli_epi16(classes, 3)))
                  << shift;
        c3 |= (uint64_t) (uint32_t) _mm256_movemask_epi8(_mm256_slli_epi16(classes, 4)) << shift;
        dot |= (uint64_t) (uint32_t) _mm256_movemask_epi8(_mm256_slli_epi16(classes, 5)) << shift;
        stop |= (uint64_t) (uint32_t) _mm256_movemask_epi8(
                    _mm256_or_si256(_mm256_slli_epi16(classes, 6), _mm256_slli_epi16(classes, 7)))
                << shift;
    }
    masks->word = word;
    masks->vowel = vowel;
    masks->umlaut = umlaut;
    masks->c3 = c3;
    masks->dot = dot;
    masks->stop = stop;
}

/* Adds byte b of `lanes` (lane b / 8, its byte b % 8 on this little-endian processor), times
 * 2^shift, to counter b's total, four at a time. */
__attribute__((target("avx2"))) static void add_lane_bytes_avx2(tessel_bitcounts_t *counts,
                                                                const uint64_t lanes[8],
                                                                int shift)
{
    const uint8_t *lane_bytes = (const uint8_t *) lanes;
    for (unsigned b = 0; b < 64; b += 4) {
        int32_t four;
        memcpy(&four, lane_bytes + b, sizeof(four));
        __m256i *ones = (__m256i *) (void *) &counts->ones[b];
        __m256i widened = _mm256_slli_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four)), shift);
        _mm256_storeu_si256(ones, _mm256_add_epi64(_mm256_loadu_si256(ones), widened));
    }
}

/* bitcounts_flush for the AVX2 path. */
__attribute__((target("avx2"))) static void bitcounts_flush_avx2(tessel_bitcounts_t *counts)
{
    add_lane_bytes_avx2(counts, counts->lanes, 0);
    memset(counts->lanes, 0, sizeof(counts->lanes));
    counts->pending = 0;
}

/* Adds word hashes to the counters as LANES_ADD below does, 32 byte lanes at a time: byte i
 * of `lanes` counts the hashes with bit i set; each hash byte is copied to eight lanes and
 * compared with their bits, instead of eight table look-ups and additions. */
__attribute__((target("avx2"))) static void add_hashes_avx2(tessel_bitcounts_t *counts,
                                                            const uint64_t *hashes,
                                                            unsigned count)
{
    /* The shuffle works within 16-byte halves, and each half holds the hash twice. */
    const __m256i low_bytes = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                               2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i high_bytes = _mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5,
                                                6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i bit = _mm256_set1_epi64x((long long) 0x8040201008040201ULL);
    __m256i low = _mm256_loadu_si256((const __m256i *) (const void *) &counts->lanes[0]);
    __m256i high = _mm256_loadu_si256((const __m256i *) (const void *) &counts->lanes[4]);
    uint32_t pending = counts->pending;
    /* The byte lanes of one 64-bit value: -1 where its bit is set. */
#define SET_LANES(value, low_set, high_set)                                               \
    do {                                                                                  \
        __m256i hash_ = _mm256_set1_epi64x((long long) (value));                          \
        low_set = _mm256_cmpeq_epi8(                                                      \
            _mm256_and_si256(_mm256_shuffle_epi8(hash_, low_bytes), bit), bit);           \
        high_set = _mm256_cmpeq_epi8(                                                     \
            _mm256_and_si256(_mm256_shuffle_epi8(hash_, high_bytes), bit), bit);          \
    } while (0)
#define ADD_TO(lanes_low, lanes_high, value)                                              \
    do {                                                                                  \
        __m256i low_set_, high_set_;                                                      \
        SET_LANES(value, low_set_, high_set_);                                            \
        lanes_low = _mm256_sub_epi8(lanes_low, low_set_); /* a set lane is -1 */          \
        lanes_high = _mm256_sub_epi8(lanes_high, high_set_);                              \
    } while (0)
#define ADD_HASH(value) ADD_TO(low, high, value)
#define FLUSH_UNITS()                                                                     \
    do {                                                                                  \
        _mm256_storeu_si256((__m256i *) (void *) &counts->lanes[0], low);                 \
        _mm256_storeu_si256((__m256i *) (void *) &counts->lanes[4], high);                \
        bitcounts_flush_avx2(counts);                                                     \
        low = _mm256_setzero_si256();                                                     \
        high = _mm256_setzero_si256();                                                    \
        pending = 0;                                                                      \
    } while (0)
    unsigned v = 0;
    if (count >= 64) {
        /* Sixty-four hashes at a time, as sixteen vectors of four, through a tree of carry-save
         * adders (Harley and Seal's population count, done per bit position): `ones` to
         * `eights` hold the low binary digits of every bit position's count in each of the four
         * vector lanes, and each block's carry out, its sixteens, goes to byte lanes of their
         * own that count in sixteens. About two operations a hash instead of ten. */
        const __m256i zero = _mm256_setzero_si256();
        __m256i ones = zero, twos = zero, fours = zero, eights = zero;
        __m256i low16 = zero, high16 = zero;
        uint32_t pending16 = 0;
        uint64_t spill[8];
#define CSA(carry, sum, a, b, c)                                                          \
    do {                                                                                  \
        __m256i a_ = (a), u_ = _mm256_xor_si256(a_, (b));                                 \
        carry = _mm256_or_si256(_mm256_and_si256(a_, (b)), _mm256_and_si256(u_, (c)));     \
        sum = _mm256_xor_si256(u_, (c));                                                  \
    } while (0)
#define HASHES(k) _mm256_loadu_si256((const __m256i *) (const void *) (hashes + v + 4 * (k)))
        for (; count - v >= 64; v += 64) {
            __m256i twos_a, twos_b, fours_a, fours_b, eights_a, eights_b, sixteens;
            /* Four vectors from the k-th on give one carry of weight four, eight one of eight. */
#define FOURS_OF(fours_x, k)                                                              \
    do {                                                                                  \
        CSA(twos_a, ones, ones, HASHES(k), HASHES((k) + 1));                              \
        CSA(twos_b, ones, ones, HASHES((k) + 2), HASHES((k) + 3));                        \
        CSA(fours_x, twos, twos, twos_a, twos_b);                                         \
    } while (0)
#define EIGHTS_OF(eights_x, k)                                                            \
    do {                                                                                  \
        FOURS_OF(fours_a, k);                                                             \
        FOURS_OF(fours_b, (k) + 4);                                                       \
        CSA(eights_x, fours, fours, fours_a, fours_b);                                    \
    } while (0)
            EIGHTS_OF(eights_a, 0);
            EIGHTS_OF(eights_b, 8);
#undef EIGHTS_OF
#undef FOURS_OF
            CSA(sixteens, eights, eights, eights_a, eights_b);
            if (pending16 + 4 > lane_limit) {
                _mm256_storeu_si256((__m256i *) (void *) &spill[0], low16);
                _mm256_storeu_si256((__m256i *) (void *) &spill[4], high16);
                add_lane_bytes_avx2(counts, spill, 4);
                low16 = high16 = zero;
                pending16 = 0;
            }
            ADD_TO(low16, high16, _mm256_extract_epi64(sixteens, 0));
            ADD_TO(low16, high16, _mm256_extract_epi64(sixteens, 1));
            ADD_TO(low16, high16, _mm256_extract_epi64(sixteens, 2));
            ADD_TO(low16, high16, _mm256_extract_epi64(sixteens, 3));
            pending16 += 4;
        }
#undef HASHES
#undef CSA
        _mm256_storeu_si256((__m256i *) (void *) &spill[0], low16);
        _mm256_storeu_si256((__m256i *) (void *) &spill[4], high16);
        add_lane_bytes_avx2(counts, spill, 4);
        /* The digits below sixteen go to the plain lanes with their weights: at most
         * 4 * (1 + 2 + 4 + 8) in a lane. */
        if (pending + 60 > lane_limit) {
            FLUSH_UNITS();
        }
        const __m256i digits[4] = {ones, twos, fours, eights};
        for (unsigned d = 0; d < 4; d++) {
            const __m256i weight = _mm256_set1_epi8((char) (1 << d));
            uint64_t words[4];
            _mm256_storeu_si256((__m256i *) (void *) words, digits[d]);
            for (unsigned w = 0; w < 4; w++) {
                __m256i low_set, high_set;
                SET_LANES(words[w], low_set, high_set);
                low = _mm256_add_epi8(low, _mm256_and_si256(low_set, weight));
                high = _mm256_add_epi8(high, _mm256_and_si256(high_set, weight));
            }
        }
        pending += 60;
    }
    /* The rest in runs that stop where the lanes must move to the totals, two hashes a step. */
    while (v < count) {
        unsigned run = count - v < lane_limit - pending ? count - v : lane_limit - pending;
        unsigned end = v + run;
        for (; v + 1 < end; v += 2) {
            ADD_HASH(hashes[v]);
            ADD_HASH(hashes[v + 1]);
        }
        if (v < end) {
            ADD_HASH(hashes[v]);
            v++;
        }
        pending += run;
        if (pending == lane_limit) {
            FLUSH_UNITS();
        }
    }
#undef FLUSH_UNITS
#undef ADD_HASH
#undef ADD_TO
#undef SET_LANES
    _mm256_storeu_si256((__m256i *) (void *) &counts->lanes[0], low);
    _mm256_storeu_si256((__m256i *) (void *) &counts->lanes[4], high);
    counts->pending = pending;
}

/* -1 until the processor has been asked, then 0 or 1. */
static atomic_int avx2_mode = -1;

/* AVX2 and the bit instructions the AVX2 copy of the counting pass uses. */
static bool avx2_supported(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
        && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

static bool avx2_in_use(void)
{
    int mode = atomic_load_explicit(&avx2_mode, memory_order_relaxed);
    if (mode < 0) {
        __builtin_cpu_init();
        mode = avx2_supported() ? 1 : 0;
        atomic_store_explicit(&avx2_mode, mode, memory_order_relaxed);
    }
    return mode == 1;
}

bool tessel_textstats_use_avx2(bool wanted)
{
    __builtin_cpu_init();
    int mode = wanted && avx2_supported() ? 1 : 0;
    atomic_store_explicit(&avx2_mode, mode, memory_order_relaxed);
    return mode == 1;
}
#else
static bool avx2_in_use(void)
{
    return false;
}

static void add_hashes_avx2(tessel_bitcounts_t *counts, const uint64_t *hashes, unsigned count)
{
    (void) counts;
    (void) hashes;
    (void) count;
}

bool tessel_textstats_use_avx2(bool wanted)
{
    (void) wanted;
    return false;
}
#endif

/* `lowered` (NULL or the block itself) receives the block's bytes in ASCII lower case; only
 * the AVX2 path writes it. */
static inline __attribute__((always_inline)) void classify(bool wide, const uint8_t *block,
                                                           block_masks_t *masks, uint8_t *lowered)
{
#if defined(TESSEL_HAVE_AVX2_PATH)
    if (wide) {
        classify_block_avx2(block, masks, lowered);
        return;
    }
#else
    (void) wide;
#endif
    (void) lowered;
    classify_block(block, masks);
}

/* Adds one word hash to the byte lanes l0..l7 of the calling function (registers rather than
 * the statistics), moving them to the totals when one could overflow. */
#define LANES_ADD(hash)                                                                   \
    do {                                                                                  \
        uint64_t lanes_hash_ = (hash);                                                    \
        l0 += spread[lanes_hash_ & 0xFF];                                                 \
        l1 += spread[(lanes_hash_ >> 8) & 0xFF];                                          \
        l2 += spread[(lanes_hash_ >> 16) & 0xFF];                                         \
        l3 += spread[(lanes_hash_ >> 24) & 0xFF];                                         \
        l4 += spread[(lanes_hash_ >> 32) & 0xFF];                                         \
        l5 += spread[(lanes_hash_ >> 40) & 0xFF];                                         \
        l6 += spread[(lanes_hash_ >> 48) & 0xFF];                                         \
        l7 += spread[lanes_hash_ >> 56];                                                  \
        if (++pending == lane_limit) {                                                    \
            store_lanes(bits, l0, l1, l2, l3, l4, l5, l6, l7, pending);                   \
            bitcounts_flush(bits);                                                        \
            l0 = l1 = l2 = l3 = l4 = l5 = l6 = l7 = 0;                                    \
            pending = 0;                                                                  \
        }                                                                                 \
    } while (0)

static void store_lanes(tessel_bitcounts_t *counts, uint64_t l0, uint64_t l1, uint64_t l2,
                        uint64_t l3, uint64_t l4, uint64_t l5, uint64_t l6, uint64_t l7,
                        uint32_t pending)
{
    counts->lanes[0] = l0;
    counts->lanes[1] = l1;
    counts->lanes[2] = l2;
    counts->lanes[3] = l3;
    counts->lanes[4] = l4;
    counts->lanes[5] = l5;
    counts->lanes[6] = l6;
    counts->lanes[7] = l7;
    counts->pending = pending;
}

/* Words hashed together; a block adds at most 33. */
#define word_batch 256u

/* Words of 16 bytes and more share the last bucket. */
#define long_bucket 16u

/* The words of a batch, bucketed by length as they are found. Each hash is a chain of
 * multiplications, one per byte, and a loop per word whose length the processor cannot foresee
 * stalls on every word's end; words of one length are hashed four (then two) at a time in a
 * loop of that length instead, whose end is foreseeable, and chains side by side keep the
 * multiplier busy. Bucketing as the words are found costs one store per word; the counters only
 * add the hashes up, so their order does not matter. */
typedef struct word_buckets {
    unsigned total; /* words in the buckets; the counting pass adds a block's at once */
    unsigned count[long_bucket + 1];
    size_t start[long_bucket + 1][word_batch];
    size_t long_length[word_batch];
} word_buckets_t;

static inline void bucket_word(word_buckets_t *buckets, size_t start, size_t length)
{
    unsigned bucket = length < long_bucket ? (unsigned) length : long_bucket;
    if (bucket == long_bucket) {
        buckets->long_length[buckets->count[long_bucket]] = length;
    }
    buckets->start[bucket][buckets->count[bucket]++] = start;
}

/* Hashes every bucketed word into `hashes` (in bucket order) and empties the buckets; returns
 * how many. */
/* The words of one bucket, all `n` bytes long. Written for a constant `n` and unrolled, so that
 * a word's bytes are read at fixed offsets without a loop's counting and branching. */
static inline __attribute__((always_inline)) unsigned
hash_length(const uint8_t *bytes, const size_t *start, unsigned count, uint64_t *hashes,
            unsigned out, const unsigned n, const bool lowered)
{
    /* Bytes already in lower case are hashed as they are, without the table look-up. */
#define LOWER_BYTE(byte) (lowered ? (uint64_t) (byte) : (uint64_t) (word_table[byte] & 0xFFu))
    unsigned v = 0;
    for (; v + 3 < count; v += 4) {
        const uint8_t *a = bytes + start[v];
        const uint8_t *b = bytes + start[v + 1];
        const uint8_t *c = bytes + start[v + 2];
        const uint8_t *d = bytes + start[v + 3];
        uint64_t a_hash = word_hash_start, b_hash = word_hash_start;
        uint64_t c_hash = word_hash_start, d_hash = word_hash_start;
#pragma GCC unroll 16
        for (unsigned k = 0; k < n; k++) {
            a_hash = (a_hash ^ LOWER_BYTE(a[k])) * word_hash_prime;
            b_hash = (b_hash ^ LOWER_BYTE(b[k])) * word_hash_prime;
            c_hash = (c_hash ^ LOWER_BYTE(c[k])) * word_hash_prime;
            d_hash = (d_hash ^ LOWER_BYTE(d[k])) * word_hash_prime;
        }
        hashes[out++] = a_hash;
        hashes[out++] = b_hash;
        hashes[out++] = c_hash;
        hashes[out++] = d_hash;
    }
    for (; v < count; v++) {
        const uint8_t *a = bytes + start[v];
        uint64_t a_hash = word_hash_start;
#pragma GCC unroll 16
        for (unsigned k = 0; k < n; k++) {
            a_hash = (a_hash ^ LOWER_BYTE(a[k])) * word_hash_prime;
        }
        hashes[out++] = a_hash;
    }
#undef LOWER_BYTE
    return out;
}

/* Hashes every bucketed word into `hashes` (in bucket order) and empties the buckets; returns
 * how many. */
static inline __attribute__((always_inline)) unsigned
hash_buckets(const uint8_t *bytes, word_buckets_t *buckets, uint64_t *hashes, const bool lowered)
{
    unsigned out = 0;
#define HASH_LENGTH(n)                                                                    \
    out = hash_length(bytes, buckets->start[n], buckets->count[n], hashes, out, n, lowered)
    HASH_LENGTH(1);
    HASH_LENGTH(2);
    HASH_LENGTH(3);
    HASH_LENGTH(4);
    HASH_LENGTH(5);
    HASH_LENGTH(6);
    HASH_LENGTH(7);
    HASH_LENGTH(8);
    HASH_LENGTH(9);
    HASH_LENGTH(10);
    HASH_LENGTH(11);
    HASH_LENGTH(12);
    HASH_LENGTH(13);
    HASH_LENGTH(14);
    HASH_LENGTH(15);
#undef HASH_LENGTH
    for (unsigned v = 0; v < buckets->count[long_bucket]; v++) {
        hashes[out++] = tessel_word_hash(bytes + buckets->start[long_bucket][v],
                                         buckets->long_length[v]);
    }
    memset(buckets->count, 0, sizeof(buckets->count));
    buckets->total = 0;
    return out;
}

static unsigned hash_buckets_table(const uint8_t *bytes, word_buckets_t *buckets, uint64_t *hashes)
{
    return hash_buckets(bytes, buckets, hashes, false);
}

static unsigned hash_buckets_lowered(const uint8_t *bytes, word_buckets_t *buckets,
                                     uint64_t *hashes)
{
    return hash_buckets(bytes, buckets, hashes, true);
}

/* Set bits: the processor's instruction in the AVX2 copy of the counting pass (every processor
 * with AVX2 has it), else without the library call that a popcount becomes on the base
 * instruction set. */
static inline __attribute__((always_inline)) unsigned count_bits(bool wide, uint64_t x)
{
    if (wide) {
        return (unsigned) __builtin_popcountll(x);
    }
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (unsigned) ((x * 0x0101010101010101ULL) >> 56);
}

static inline unsigned lowest_bit(uint64_t x)
{
    return (unsigned) __builtin_ctzll(x);
}

/* The counting pass, compiled twice: for the base instruction set, and with AVX2 and the bit
 * instructions that come with it (population count, trailing zeros, clearing the lowest bit),
 * which the block arithmetic and the word loop use on every block. */
static inline __attribute__((always_inline)) void count_pass(tessel_textstats_t *stats,
                                                             const uint8_t *bytes,
                                                             size_t length, uint32_t depth,
                                                             const bool wide,
                                                             uint8_t *writable)
{
    /* With AVX2 and bytes the caller lets us change, each block is put into ASCII lower case
     * as it is classified (the classes ignore ASCII case), so the hash reads it as it is. */
    const bool lower = wide && writable != NULL;
    tessel_bitcounts_t *bits = depth == 0 ? &stats->content_bits : &stats->outside_bits;
    /* What this call adds, folded in once at the end: saturating sums of non-negative terms
     * equal one saturating sum of their total. */
    uint64_t words = 0, text_bytes = 0, syllables = 0, sentences = 0, voiceless = 0;
    /* Carries from the previous block: its last byte was a word byte / 0xC3 / in a vowel
     * group; a word without a vowel so far runs out of it. */
    uint64_t word_carry = 0, c3_carry = 0, group_carry = 0, voiceless_carry = 0;
    uint64_t first_dot_carry = 0, last_carry = 0;
    size_t word_start = 0;
    uint8_t padded[64];
    uint64_t l0 = bits->lanes[0], l1 = bits->lanes[1], l2 = bits->lanes[2], l3 = bits->lanes[3];
    uint64_t l4 = bits->lanes[4], l5 = bits->lanes[5], l6 = bits->lanes[6], l7 = bits->lanes[7];
    uint32_t pending = bits->pending;
#define FLUSH_BATCH()                                                                     \
    do {                                                                                  \
        unsigned batch_count = lower ? hash_buckets_lowered(bytes, &buckets, batch_hash)   \
                                     : hash_buckets_table(bytes, &buckets, batch_hash);   \
        if (wide) {                                                                       \
            store_lanes(bits, l0, l1, l2, l3, l4, l5, l6, l7, pending);                   \
            add_hashes_avx2(bits, batch_hash, batch_count);                               \
            l0 = bits->lanes[0], l1 = bits->lanes[1], l2 = bits->lanes[2];                \
            l3 = bits->lanes[3], l4 = bits->lanes[4], l5 = bits->lanes[5];                \
            l6 = bits->lanes[6], l7 = bits->lanes[7], pending = bits->pending;            \
        } else {                                                                          \
            for (unsigned v = 0; v < batch_count; v++) {                                  \
                LANES_ADD(batch_hash[v]);                                                 \
            }                                                                             \
        }                                                                                 \
        words += batch_count;                                                             \
    } while (0)
    word_buckets_t buckets;
    buckets.total = 0;
    memset(buckets.count, 0, sizeof(buckets.count));
    uint64_t batch_hash[word_batch];

    /* One more block of nothing after a word reaching the last byte, to end that word. */
    for (size_t base = 0; base < length || word_carry != 0; base += 64) {
        block_masks_t m;
        if (base >= length) {
            /* The block after the last byte is all zero bytes, which fall in no class: every
             * token ending in a word gets one, so it is not classified. */
            memset(&m, 0, sizeof(m));
        } else if (length - base < 64) {
            size_t tail = length - base;
            memcpy(padded, bytes + base, tail);
            memset(padded + tail, 0, sizeof(padded) - tail);
            classify(wide, padded, &m, lower ? padded : NULL);
            if (lower) {
                memcpy(writable + base, padded, tail);
            }
        } else {
            classify(wide, bytes + base, &m, lower ? writable + base : NULL);
        }

        /* A vowel is an ASCII vowel, or an umlaut tail right after 0xC3. */
        uint64_t after_c3 = (m.c3 << 1) | c3_carry;
        uint64_t vowel = (m.vowel & ~after_c3) | (m.umlaut & after_c3);
        /* A vowel group runs on through 0xC3 bytes: fill each run of 0xC3 that follows a
         * group byte (the carry out of the run's lowest bit clears the run, the xor brings it
         * back). */
        uint64_t seeds = ((vowel << 1) | group_carry) & m.c3;
        uint64_t group = vowel | (((m.c3 + seeds) ^ m.c3) & m.c3);
        uint64_t group_starts = vowel & ~((group << 1) | group_carry);

        uint64_t before = (m.word << 1) | word_carry;
        uint64_t starts = m.word & ~before;
        uint64_t ends = ~m.word & before; /* the byte after a word's last */

        /* A word without a vowel still counts one syllable. Adding 1 at a word's start to
         * its run of non-vowel bytes carries to the first vowel, or, for a word without
         * one, to the byte after the word. */
        uint64_t plain = m.word & ~vowel;
        uint64_t sum = plain + (starts & plain);
        uint64_t carry = sum < plain;
        uint64_t total = sum + voiceless_carry;
        carry |= total < sum;
        voiceless += count_bits(wide, total & ~plain & ends);
        voiceless_carry = carry;

        /* "!" or "?" ends a sentence; so does a final "." that is the word's only dot, that is
         * its first dot: the carry from the word's start through its bytes other than dots
         * lands on the first dot (a word may also start with it). */
        uint64_t undotted = m.word & ~m.dot;
        uint64_t dot_sum = undotted + (starts & undotted);
        uint64_t dot_carry = dot_sum < undotted;
        uint64_t dot_total = dot_sum + first_dot_carry;
        dot_carry |= dot_total < dot_sum;
        first_dot_carry = dot_carry;
        uint64_t first_dots = (dot_total & m.dot) | (starts & m.dot);
        sentences += count_bits(wide, ends & (((first_dots | m.stop) << 1) | last_carry));
        last_carry = (first_dots | m.stop) >> 63;

        syllables += count_bits(wide, group_starts);
        text_bytes += count_bits(wide, m.word);

        /* Starts and ends alternate; a word open at the block's start began earlier and ends at
         * the first end. Every end closes one word: at most 33 in a block (each end is a
         * non-word byte after a word byte). */
        buckets.total += count_bits(wide, ends);
        if (word_carry != 0 && ends != 0) {
            size_t word_end = base + lowest_bit(ends);
            ends &= ends - 1;
            bucket_word(&buckets, word_start, word_end - word_start);
        }
        while (starts != 0) {
            size_t start = base + lowest_bit(starts);
            starts &= starts - 1;
            if (ends == 0) {
                word_start = start; /* runs on into the next block */
                break;
            }
            size_t word_end = base + lowest_bit(ends);
            ends &= ends - 1;
            bucket_word(&buckets, start, word_end - start);
        }
        if (buckets.total > word_batch - 40) {
            FLUSH_BATCH();
        }

        word_carry = m.word >> 63;
        c3_carry = m.c3 >> 63;
        group_carry = group >> 63;
    }

    if (buckets.total > 0) {
        FLUSH_BATCH();
    }
    store_lanes(bits, l0, l1, l2, l3, l4, l5, l6, l7, pending);
    bits->words += words;

    stats->word_count = saturating_add(stats->word_count, words);
    stats->text_bytes = saturating_add(stats->text_bytes, text_bytes);
    stats->syllable_count = saturating_add(stats->syllable_count, syllables + voiceless);
    stats->sentence_count = saturating_add(stats->sentence_count, sentences);
    if (depth == 0) {
        stats->content_area_word_count = saturating_add(stats->content_area_word_count, words);
    }
#undef FLUSH_BATCH
}

#if defined(TESSEL_HAVE_AVX2_PATH)
__attribute__((target("avx2,popcnt,bmi,bmi2"))) static void
count_pass_avx2(tessel_textstats_t *stats, const uint8_t *bytes, size_t length, uint32_t depth)
{
    count_pass(stats, bytes, length, depth, true, NULL);
}

__attribute__((target("avx2,popcnt,bmi,bmi2"))) static void
count_pass_avx2_lowering(tessel_textstats_t *stats, uint8_t *bytes, size_t length,
                         uint32_t depth)
{
    count_pass(stats, bytes, length, depth, true, bytes);
}
#endif

static void count_pass_base(tessel_textstats_t *stats, const uint8_t *bytes, size_t length,
                            uint32_t depth)
{
    count_pass(stats, bytes, length, depth, false, NULL);
}

/* `writable` is NULL or `bytes` itself, which the AVX2 path then lowers in place. */
static void count_dispatch(tessel_textstats_t *stats, const uint8_t *bytes, uint8_t *writable,
                           size_t length, uint32_t depth)
{
    if (avx2_in_use()) {
#if defined(TESSEL_HAVE_AVX2_PATH)
        if (writable != NULL) {
            count_pass_avx2_lowering(stats, writable, length, depth);
        } else {
            count_pass_avx2(stats, bytes, length, depth);
        }
        return;
#else
        (void) writable;
#endif
    }
    count_pass_base(stats, bytes, length, depth);
}

void tessel_textstats_count(tessel_textstats_t *stats, const uint8_t *bytes, size_t length,
                            uint32_t depth)
{
    count_dispatch(stats, bytes, NULL, length, depth);
}

void tessel_textstats_count_scratch(tessel_textstats_t *stats, uint8_t *bytes, size_t length,
                                    uint32_t depth)
{
    count_dispatch(stats, bytes, bytes, length, depth);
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

void tessel_content_rules_index(tessel_content_rules_t *rules)
{
    memset(rules->low_elements, 0, sizeof(rules->low_elements));
    for (uint32_t k = 0; k < rules->excluded_count; k++) {
        uintptr_t element = rules->excluded_elements[k];
        if (element != 0 && element < 256) {
            rules->low_elements[element >> 6] |= (uint64_t) 1 << (element & 63);
        }
    }
}

void tessel_textstats_enter(tessel_textstats_t *stats, const tessel_content_rules_t *rules,
                            uintptr_t element, const uint8_t *class_value,
                            size_t class_length, const uint8_t *id_value, size_t id_length)
{
    bool excluded = false;
    if (element != 0 && element < 256) {
        /* The built-in elements, which are all an extractor resolves names to: one bit each. */
        excluded = (rules->low_elements[element >> 6] >> (element & 63)) & 1;
    } else if (element != 0) {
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
