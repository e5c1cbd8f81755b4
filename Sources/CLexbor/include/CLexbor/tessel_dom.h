/* Selector extraction over a fully parsed document: named CSS-selector rules, each
 * answering its match count and up to a limit of values (rendered text, an attribute
 * or the element's markup). All values of one page live in the handle's text arena. */
#ifndef CLEXBOR_TESSEL_DOM_H
#define CLEXBOR_TESSEL_DOM_H

#include <stddef.h>
#include <stdint.h>

#include "CLexbor/tessel_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tessel_dom_extract_mode {
    TESSEL_DOM_MODE_INNER_TEXT = 0,
    TESSEL_DOM_MODE_ATTRIBUTE = 1,
    TESSEL_DOM_MODE_OUTER_HTML = 2,
    TESSEL_DOM_MODE_MATCH_COUNT = 3
} tessel_dom_extract_mode_t;

/* The stored values per rule are limited to 1 ... TESSEL_DOM_MAX_VALUES. */
#define TESSEL_DOM_MAX_VALUES 10000u

/* One rule as handed in; the texts need to live only for the call. */
typedef struct tessel_dom_rule {
    const char *name;      /* terminated UTF-8, or NULL */
    const char *selector;  /* terminated CSS selector list, or NULL (parsed as empty) */
    tessel_dom_extract_mode_t mode;
    const char *attribute; /* terminated attribute name for the attribute mode, or NULL */
    uint32_t max_matches;  /* 0 counts as 1, above TESSEL_DOM_MAX_VALUES as that */
} tessel_dom_rule_t;

/* The outcome of one rule on one page. */
typedef struct tessel_dom_item {
    uint32_t match_count;        /* every matched element, also beyond the limit */
    const tessel_str_t *values;  /* slots into the arena; a length of 0 is an empty value */
    uint32_t value_count;
    uint8_t invalid_selector;    /* 1 when the selector did not parse */
} tessel_dom_item_t;

typedef struct tessel_dom_result {
    const tessel_dom_item_t *items; /* one per rule, in rule order */
    uint32_t item_count;
} tessel_dom_result_t;

/* Return codes of tessel_dom_set_rules beyond TESSEL_OK and TESSEL_ERROR_ARGUMENT. */
enum {
    TESSEL_DOM_ERROR_CSS_PARSER = -2, /* the CSS parser could not be created */
    TESSEL_DOM_ERROR_MEMORY = -3      /* no memory for the rule arrays; no rules installed */
};

/* Return codes of tessel_dom_extract beyond TESSEL_OK and TESSEL_ERROR_ARGUMENT. */
enum {
    TESSEL_DOM_ERROR_DOCUMENT = -2, /* the document could not be created */
    TESSEL_DOM_ERROR_PARSE = -3     /* the document could not be parsed */
};

typedef struct tessel_dom_extractor tessel_dom_extractor_t;

/* A handle with no rules, or NULL when memory or the selector engine fails. */
tessel_dom_extractor_t *tessel_dom_extractor_new(void);

/* Frees everything the handle owns; NULL is ignored. */
void tessel_dom_extractor_free(tessel_dom_extractor_t *handle);

/* Replaces the rules. Any failure leaves the handle without rules. A rule whose selector
 * does not parse is kept and flagged; the others work as usual. */
int32_t tessel_dom_set_rules(tessel_dom_extractor_t *handle, const tessel_dom_rule_t *rules,
                             uint32_t count);

/* Parses the page once and runs every rule over it. Without rules nothing is parsed and
 * 0 is returned with *result untouched. On success *result points at the handle's items,
 * valid until the next extraction or rule change. */
int32_t tessel_dom_extract(tessel_dom_extractor_t *handle, const uint8_t *bytes, size_t length,
                           tessel_dom_result_t *result);

/* Base of the text arena the value slots point into; NULL for a missing handle. Valid
 * until the next extraction or until the handle is freed. */
const uint8_t *tessel_dom_extractor_text(const tessel_dom_extractor_t *handle);

/* Documents parsed over the handle's life (0 for a missing handle). */
uint64_t tessel_dom_extractor_documents_built(const tessel_dom_extractor_t *handle);

#ifdef __cplusplus
}
#endif

#endif
