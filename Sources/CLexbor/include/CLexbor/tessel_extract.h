/* Streaming extraction of one HTML document into one flat result record, in a single
 * pass over the lexbor tokenizer and without a document tree. */
#ifndef CLEXBOR_TESSEL_EXTRACT_H
#define CLEXBOR_TESSEL_EXTRACT_H

#include "CLexbor/tessel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Numeric kinds are the raw values of the front's enumerations. */
enum {
    TESSEL_LINK_ANCHOR = 0,
    TESSEL_LINK_CANONICAL = 1,
    TESSEL_LINK_ALTERNATE = 2,
    TESSEL_LINK_STYLESHEET = 4,
    TESSEL_LINK_IMAGE = 5,
    TESSEL_LINK_SCRIPT = 6,
    TESSEL_LINK_IFRAME = 7,
    TESSEL_LINK_FORM = 8,
    TESSEL_LINK_AMPHTML = 9,
    TESSEL_LINK_OTHER = 10,
    TESSEL_LINK_NEXT = 11,
    TESSEL_LINK_PREV = 12
};

enum {
    TESSEL_LINK_FLAG_NOFOLLOW = 0x01,
    TESSEL_LINK_FLAG_UGC = 0x02,
    TESSEL_LINK_FLAG_SPONSORED = 0x04,
    TESSEL_LINK_FLAG_CONTAINS_IMAGE = 0x08,
    TESSEL_LINK_FLAG_NON_HTML_TYPE = 0x10,
    TESSEL_LINK_FLAG_OUTSIDE_HEAD = 0x20
};

enum {
    TESSEL_HEAD_INVALID_ELEMENT = 0,
    TESSEL_HEAD_BODY_BEFORE_HTML = 1,
    TESSEL_HEAD_HEAD_NOT_FIRST = 2,
    TESSEL_HEAD_HEAD_MISSING = 3,
    TESSEL_HEAD_HEAD_DUPLICATE = 4,
    TESSEL_HEAD_BODY_MISSING = 5,
    TESSEL_HEAD_BODY_DUPLICATE = 6,
    TESSEL_HEAD_DOCUMENT_TOO_LARGE = 7
};

enum {
    TESSEL_UNCRAWLABLE_HREF_ON_NON_ANCHOR = 0,
    TESSEL_UNCRAWLABLE_ONCLICK_WITHOUT_HREF = 1,
    TESSEL_UNCRAWLABLE_JAVASCRIPT_HREF = 2
};

enum {
    TESSEL_FORM_HTTP_ACTION = 0,
    TESSEL_FORM_PASSWORD_VIA_GET = 1
};

/* Documents above this many bytes carry TESSEL_HEAD_DOCUMENT_TOO_LARGE (and are still
 * processed whole). */
#define TESSEL_LARGE_DOCUMENT_BYTES 2097152u

typedef struct tessel_link {
    tessel_str_t url;
    tessel_str_t anchor_text;
    tessel_str_t hreflang;
    uint8_t kind;
    uint8_t flags;
} tessel_link_t;

typedef struct tessel_head_issue {
    uint8_t kind;
    tessel_str_t name; /* element name, only for TESSEL_HEAD_INVALID_ELEMENT */
} tessel_head_issue_t;

typedef struct tessel_uncrawlable {
    uint8_t kind;
    tessel_str_t name;
    tessel_str_t value;
} tessel_uncrawlable_t;

typedef struct tessel_form_issue {
    uint8_t kind;
    tessel_str_t action;
} tessel_form_issue_t;

typedef struct tessel_image {
    tessel_str_t src;
    tessel_str_t alt;
    uint8_t alt_present;
    uint8_t width_present;
    uint8_t height_present;
    uint8_t srcset_present;
    tessel_str_t loading;
} tessel_image_t;

/* Element names and class/id substrings that mark regions outside the content area.
 * A missing entry in either array counts as an empty text. */
typedef struct tessel_content_area_config {
    const char *const *excluded_tags;
    uint32_t excluded_tag_count;
    const char *const *class_id_patterns;
    uint32_t class_id_pattern_count;
} tessel_content_area_config_t;

/* Filled by tessel_extract. All pointers point into buffers of the handle and stay
 * valid until the next tessel_extract, tessel_extractor_trim or tessel_extractor_free on
 * that handle. */
typedef struct tessel_result {
    tessel_str_t title;
    tessel_str_t meta_description;
    tessel_str_t canonical;
    tessel_str_t meta_robots;
    tessel_str_t h1;
    tessel_str_t h2;
    tessel_str_t meta_keywords;
    tessel_str_t lang;
    tessel_str_t base_href;
    tessel_str_t viewport;
    tessel_str_t charset;
    tessel_str_t amphtml_href;
    tessel_str_t og_title;
    tessel_str_t og_description;
    tessel_str_t og_image;
    tessel_str_t twitter_title;
    tessel_str_t twitter_description;
    tessel_str_t twitter_image;

    const tessel_link_t *links;
    uint32_t link_count;

    uint32_t h1_count;
    uint32_t h2_count;
    uint32_t meta_keywords_count;
    uint32_t sentence_count;
    uint32_t syllable_count;
    uint32_t text_bytes;
    uint32_t word_count;
    uint64_t simhash;

    const uint8_t *arena;
    uint32_t arena_length;

    const tessel_head_issue_t *head_issues;
    uint32_t head_issue_count;
    const tessel_uncrawlable_t *uncrawlable_links;
    uint32_t uncrawlable_link_count;
    const tessel_form_issue_t *form_issues;
    uint32_t form_issue_count;
    const tessel_image_t *images;
    uint32_t image_count;

    uint32_t content_area_word_count;
    uint64_t content_area_simhash;
} tessel_result_t;

typedef struct tessel_extractor tessel_extractor_t;

/* A new handle with the default content-area configuration ("nav", "header", "footer",
 * "aside"), or NULL when memory or the tokenizer cannot be had. */
tessel_extractor_t *tessel_extractor_new(void);

/* Destroys the handle and everything it owns; NULL is ignored. */
void tessel_extractor_free(tessel_extractor_t *extractor);

/* Replaces the content-area configuration (NULL installs the default); applies from the
 * next extraction on. A NULL handle is ignored. */
void tessel_extractor_set_content_area_config(tessel_extractor_t *extractor,
                                              const tessel_content_area_config_t *config);

/* Extracts one document. The caller zero-fills the result record first. Returns
 * TESSEL_OK or a negative TESSEL_ERROR_* code; on a negative code the record is left
 * as it was. */
/* Gives back the result buffers a document grew beyond what ordinary pages need (TESSEL_KEPT_
 * RESULT_BYTES each), once its result has been read: a handle serves every page of one
 * worker, and one page of a hundred thousand links would otherwise keep its buffers for
 * good. The last result's pointers are invalid afterwards. */
#define TESSEL_KEPT_RESULT_BYTES (256u * 1024u)
void tessel_extractor_trim(tessel_extractor_t *extractor);
/* Bytes the handle's result buffers hold (their capacities), for tests and diagnostics. */
size_t tessel_extractor_result_bytes(const tessel_extractor_t *extractor);

int32_t tessel_extract(tessel_extractor_t *extractor, const uint8_t *bytes, size_t length,
                       tessel_result_t *result);

#ifdef __cplusplus
}
#endif

#endif
