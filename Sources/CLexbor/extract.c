/* The streaming extractor: one pass of the lexbor HTML tokenizer over a document, with
 * a token callback that fills one flat result record. No document tree is built; all
 * texts go into the handle's arena and every buffer is reused from page to page. */
#include "CLexbor/tessel_extract.h"

#include <string.h>

#include <lexbor/core/base.h>
#include <lexbor/core/dobject.h>
#include <lexbor/core/lexbor.h>
#include <lexbor/core/mraw.h>
#include <lexbor/dom/interfaces/attr.h>
#include <lexbor/dom/interfaces/attr_const.h>
#include <lexbor/html/token.h>
#include <lexbor/html/tokenizer.h>
#include <lexbor/tag/tag.h>

#include "buffer.h"
#include "textstats.h"

/* Stands for "no link": add_link and add_link_bytes return it when no entry was added, and
   current_anchor holds it after a reset and once an anchor's text has been stored. */
#define NO_INDEX UINT32_MAX

static const uint32_t entry_initial_capacity = 16;
static const uint32_t capture_initial_capacity = 256;

/* Positions in the handle's slots array. Each use goes by name, so the order is free, but
   SLOT_COUNT must stay last because it sizes the array. fill_result copies slot by slot, so a new
   slot also needs a line there. */
enum slot_index {
    SLOT_TITLE,
    SLOT_META_DESCRIPTION,
    SLOT_CANONICAL,
    SLOT_META_ROBOTS,
    SLOT_H1,
    SLOT_H2,
    SLOT_META_KEYWORDS,
    SLOT_LANG,
    SLOT_BASE_HREF,
    SLOT_VIEWPORT,
    SLOT_CHARSET,
    SLOT_AMPHTML_HREF,
    SLOT_OG_TITLE,
    SLOT_OG_DESCRIPTION,
    SLOT_OG_IMAGE,
    SLOT_TWITTER_TITLE,
    SLOT_TWITTER_DESCRIPTION,
    SLOT_TWITTER_IMAGE,
    SLOT_COUNT
};

/* What the text now being gathered belongs to. The handle has one capture buffer and one kind, so
   a single capture is open at a time, and starting another replaces it. */
enum capture_kind { CAPTURE_NONE, CAPTURE_TITLE, CAPTURE_H1, CAPTURE_H2, CAPTURE_ANCHOR };

/* Page text waiting to be counted. A page's text comes in many short tokens (a link's text, a
 * word in a code element, the line break between two tags), and counting each on its own cost
 * more in setting up than in counting. So the tokens are gathered, each followed by a space,
 * and counted together: a space ends a word and carries nothing into the next byte, so the
 * counts and fingerprints are those of counting each token alone, and their sums do not depend
 * on order. One batch per side of the content area, as the two are counted apart. */
#define TEXT_BATCH_BYTES 4096u

/* Both batches are embedded in the handle, so gathering text needs no allocation; together they
   add a little over 8 KiB to each handle. */
typedef struct text_batch {
    uint32_t length;
    uint8_t bytes[TEXT_BATCH_BYTES];
} text_batch_t;

/* A configured list of lower-cased names, owned by the handle. */
typedef struct name_list {
    /* One block holds all names back to back without terminators. The pointers in names lead into
       it, so a name is usable only with its entry in lengths, and the three blocks are released
       together. */
    uint8_t *bytes;
    const uint8_t **names;
    uint32_t *lengths;
    uint32_t count;
} name_list_t;

/* Holds the configuration, the reusable buffers and the state of one running extraction, so a
   handle can serve only one extraction at a time. It is allocated zeroed, which makes every result
   buffer start as NULL with capacity 0 and grow on first use. */
struct tessel_extractor {
    lxb_html_tokenizer_t *tokenizer;
    lexbor_mraw_t *attr_values; /* the tokenizer's attribute values */

    /* configuration */
    name_list_t excluded_names;
    name_list_t patterns;
    /* Runs parallel to excluded_names: the identifier at position i belongs to name i. It stays
       NULL when no names are excluded. */
    uintptr_t *excluded_ids;
    /* False after every change of configuration; the next extraction then looks the identifiers up
       once and later ones reuse them. */
    bool ids_resolved;

    /* result buffers, kept between extractions */
    tessel_bytes_t arena;
    /* Raw text of the open capture. capture_finish collapses it into the arena, so its contents
       matter only until then. */
    tessel_bytes_t capture;
    /* Growing may move this array, so other state refers to a link by its index and not by a
       pointer. */
    tessel_link_t *links;
    uint32_t link_count, link_capacity;
    tessel_head_issue_t *head_issues;
    uint32_t head_issue_count, head_issue_capacity;
    tessel_uncrawlable_t *uncrawlables;
    uint32_t uncrawlable_count, uncrawlable_capacity;
    tessel_form_issue_t *form_issues;
    uint32_t form_issue_count, form_issue_capacity;
    tessel_image_t *images;
    uint32_t image_count, image_capacity;

    /* per-extraction state */
    tessel_str_t slots[SLOT_COUNT];
    /* Charset found in an http-equiv meta, kept apart from the charset slot so that a charset
       attribute wins wherever it stands in the page. */
    tessel_str_t equiv_charset;
    /* Arena range of the latest form's action, copied into each issue reported for that form. */
    tessel_str_t form_action;
    uint32_t h1_count, h2_count, keywords_count;
    tessel_textstats_t stats;
    text_batch_t content_text; /* text at content-area depth 0 */
    text_batch_t outside_text; /* text inside excluded regions */
    /* Borrows the arrays of the configuration above; tessel_extract points it at them again on
       every run. */
    tessel_content_rules_t rules;
    enum capture_kind capture_kind;
    uint32_t current_anchor;
    /* Set when a capture of the kind is stored, even if its text is empty, so the first one that
       is finished wins and later ones start no capture. */
    bool title_captured, h1_captured, h2_captured;
    /* The element whose content is being kept out of the text counts, or LXB_TAG__UNDEF when there
       is none. */
    lxb_tag_id_t raw_text;
    uint32_t html_count, head_count, body_count;
    /* expect_head is true from the first html start tag until the next head, body or other
       element, which shows whether the head came first. The form fields describe the latest form. */
    bool expect_head, in_head, in_form, form_post, password_reported;
};

/* ---- configuration ---- */

static void name_list_release(name_list_t *list)
{
    lexbor_free(list->bytes);
    lexbor_free((void *) list->names);
    lexbor_free(list->lengths);
    /* Clearing the pointers lets a released list be released again, which happens when
       config_install fails after having already released the old configuration. */
    memset(list, 0, sizeof(*list));
}

/* Copies `texts` lower-cased (ASCII letters only); a NULL entry counts as empty. */
static bool name_list_copy(name_list_t *list, const char *const *texts, uint32_t count)
{
    /* The list is overwritten without being freed, so it must own nothing at this point;
       config_install releases the old lists first. */
    memset(list, 0, sizeof(*list));
    if (texts == NULL || count == 0) {
        return true;
    }
    /* The sum is kept in 64 bits so that it can be checked against the 32-bit lengths stored
       below. */
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        total += texts[i] != NULL ? strlen(texts[i]) : 0;
    }
    if (total > UINT32_MAX) {
        return false;
    }
    /* At least one byte is requested, because malloc may return NULL for size 0 and that would be
       taken for lack of memory when all names are empty. */
    list->bytes = lexbor_malloc(total != 0 ? (size_t) total : 1);
    list->names = lexbor_malloc(sizeof(*list->names) * count);
    list->lengths = lexbor_malloc(sizeof(*list->lengths) * count);
    if (list->bytes == NULL || list->names == NULL || list->lengths == NULL) {
        name_list_release(list);
        return false;
    }
    /* Names are packed in order. For "nav" and "header" the block is 9 bytes long, the names start
       at offsets 0 and 3, and their lengths are 3 and 6. */
    size_t offset = 0;
    for (uint32_t i = 0; i < count; i++) {
        size_t length = texts[i] != NULL ? strlen(texts[i]) : 0;
        for (size_t k = 0; k < length; k++) {
            list->bytes[offset + k] = tessel_ascii_lower((uint8_t) texts[i][k]);
        }
        list->names[i] = list->bytes + offset;
        list->lengths[i] = (uint32_t) length;
        offset += length;
    }
    list->count = count;
    return true;
}

/* Frees all that config_install allocated and leaves an empty configuration, under which no
   element or pattern is excluded. */
static void config_release(tessel_extractor_t *ex)
{
    name_list_release(&ex->excluded_names);
    name_list_release(&ex->patterns);
    lexbor_free(ex->excluded_ids);
    ex->excluded_ids = NULL;
    ex->ids_resolved = false;
}

static const char *const default_excluded_tags[] = {"nav", "header", "footer", "aside"};

/* A NULL config selects the default tags and no patterns. A config whose excluded_tags is NULL
   means something else: no tags are excluded at all. The texts are copied, so the caller's arrays
   are not needed after the call. */
static void config_install(tessel_extractor_t *ex, const tessel_content_area_config_t *config)
{
    config_release(ex);
    const char *const *tags = default_excluded_tags;
    uint32_t tag_count = sizeof(default_excluded_tags) / sizeof(default_excluded_tags[0]);
    const char *const *patterns = NULL;
    uint32_t pattern_count = 0;
    if (config != NULL) {
        tags = config->excluded_tags;
        tag_count = config->excluded_tags != NULL ? config->excluded_tag_count : 0;
        patterns = config->class_id_patterns;
        pattern_count = config->class_id_patterns != NULL ? config->class_id_pattern_count : 0;
    }
    /* If the first copy fails the second is not tried; patterns is then still empty from the
       release above, so releasing it again does no harm. */
    bool copied = name_list_copy(&ex->excluded_names, tags, tag_count)
               && name_list_copy(&ex->patterns, patterns, pattern_count);
    if (copied && ex->excluded_names.count > 0) {
        ex->excluded_ids = lexbor_calloc(ex->excluded_names.count, sizeof(uintptr_t));
        copied = ex->excluded_ids != NULL;
    }
    if (!copied) {
        /* Out of memory: nothing is excluded rather than a half-copied configuration. */
        config_release(ex);
    }
    ex->ids_resolved = false;
}

/* Excluded names become tag identifiers of the tokenizer's table; a name that is no
 * known HTML element gets 0, which never matches. Only the built-in elements count as
 * known, so the result does not depend on custom names seen on earlier pages. */
static void config_resolve_ids(tessel_extractor_t *ex)
{
    /* Runs after lxb_html_tokenizer_begin in tessel_extract, not when the configuration is
       installed, as the lookup goes through the tokenizer's own tag table. */
    lexbor_hash_t *tags = lxb_html_tokenizer_tags(ex->tokenizer);
    for (uint32_t i = 0; i < ex->excluded_names.count; i++) {
        lxb_tag_id_t id = LXB_TAG__UNDEF;
        /* An empty name or an absent table leaves the identifier at LXB_TAG__UNDEF, so the entry
           keeps its place in the array but excludes nothing. */
        if (ex->excluded_names.lengths[i] > 0 && tags != NULL) {
            id = lxb_tag_id_by_name(tags, ex->excluded_names.names[i],
                                    ex->excluded_names.lengths[i]);
        }
        if (id < LXB_TAG__BEGIN || id >= LXB_TAG__LAST_ENTRY) {
            id = LXB_TAG__UNDEF;
        }
        ex->excluded_ids[i] = id;
    }
    ex->ids_resolved = true;
}

/* ---- attributes ---- */

enum attr_index {
    /* Each value is both a position in attr_set.values and a bit number in attr_set.found. There
       are 21 of them, and they must stay within the 32 bits of that mask. */
    ATTR_HREF,
    ATTR_REL,
    ATTR_SRC,
    ATTR_SRCSET,
    ATTR_ALT,
    ATTR_WIDTH,
    ATTR_HEIGHT,
    ATTR_LOADING,
    ATTR_ONCLICK,
    ATTR_ACTION,
    ATTR_METHOD,
    ATTR_TYPE,
    ATTR_LANG,
    ATTR_HREFLANG,
    ATTR_NAME,
    ATTR_PROPERTY,
    ATTR_CONTENT,
    ATTR_CHARSET,
    ATTR_HTTP_EQUIV,
    ATTR_CLASS,
    ATTR_ID,
    ATTR_COUNT
};

/* Three cases are told apart: no href gives present false; a bare href gives present true and
   has_value false; href="" gives both true with length 0. The data is borrowed from the token and
   has no terminator. */
typedef struct attr_value {
    const uint8_t *data;
    size_t length;
    bool present;   /* the attribute is written */
    bool has_value; /* ... with "=" and a value, possibly empty */
} attr_value_t;

/* Only the entries whose bit is set in `found` are written; the rest read as absent. That
 * spares clearing the whole set for every start tag. */
typedef struct attr_set {
    uint32_t found;
    attr_value_t values[ATTR_COUNT];
} attr_set_t;

static const attr_value_t absent_attr = {NULL, 0, false, false};

/* The result is never NULL, so callers can read the flags and length of a missing attribute
   directly. Reading set->values without this check could yield uninitialised memory. */
static inline const attr_value_t *attr_get(const attr_set_t *set, int index)
{
    return (set->found >> index) & 1u ? &set->values[index] : &absent_attr;
}

/* `length` equals the literal's length here; compares ignoring ASCII case. */
static inline bool name_is(const uint8_t *name, const char *literal, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        if (tessel_ascii_lower(name[i]) != (uint8_t) literal[i]) {
            return false;
        }
    }
    return true;
}

/* IS compares as many bytes as the literal has, so a literal must stand under the case of its own
   length; under a shorter one the comparison could read beyond the name. */
static int attr_lookup(const uint8_t *name, size_t length)
{
    /* Dispatch on length first; the tokenizer's names are already lower case, but the
     * comparison ignores ASCII case all the same. */
#define IS(literal) name_is(name, literal, sizeof(literal) - 1)
    switch (length) {
    case 2:
        return IS("id") ? ATTR_ID : -1;
    case 3:
        if (IS("rel")) return ATTR_REL;
        if (IS("src")) return ATTR_SRC;
        if (IS("alt")) return ATTR_ALT;
        return -1;
    case 4:
        if (IS("href")) return ATTR_HREF;
        if (IS("type")) return ATTR_TYPE;
        if (IS("lang")) return ATTR_LANG;
        if (IS("name")) return ATTR_NAME;
        return -1;
    case 5:
        if (IS("width")) return ATTR_WIDTH;
        if (IS("class")) return ATTR_CLASS;
        return -1;
    case 6:
        if (IS("srcset")) return ATTR_SRCSET;
        if (IS("height")) return ATTR_HEIGHT;
        if (IS("action")) return ATTR_ACTION;
        if (IS("method")) return ATTR_METHOD;
        return -1;
    case 7:
        if (IS("loading")) return ATTR_LOADING;
        if (IS("onclick")) return ATTR_ONCLICK;
        if (IS("content")) return ATTR_CONTENT;
        if (IS("charset")) return ATTR_CHARSET;
        return -1;
    case 8:
        if (IS("hreflang")) return ATTR_HREFLANG;
        if (IS("property")) return ATTR_PROPERTY;
        return -1;
    case 10:
        return IS("http-equiv") ? ATTR_HTTP_EQUIV : -1;
    default:
        return -1;
    }
#undef IS
}

/* The wanted attribute a name stands for, or -1. Names of lexbor's own table come with their
 * identifier, which spares comparing them; only the others are compared by their text. */
static int attr_index_by_id(const lxb_dom_attr_data_t *data)
{
    /* Wanted names without a case here, such as rel and srcset, must reach attr_lookup below. If
       the library's table holds a wanted name, that name needs a case of its own, or the range
       check would reject it. */
    switch (data->attr_id) {
    case LXB_DOM_ATTR_ALT: return ATTR_ALT;
    case LXB_DOM_ATTR_CHARSET: return ATTR_CHARSET;
    case LXB_DOM_ATTR_CLASS: return ATTR_CLASS;
    case LXB_DOM_ATTR_CONTENT: return ATTR_CONTENT;
    case LXB_DOM_ATTR_HEIGHT: return ATTR_HEIGHT;
    case LXB_DOM_ATTR_HREF: return ATTR_HREF;
    case LXB_DOM_ATTR_HTTP_EQUIV: return ATTR_HTTP_EQUIV;
    case LXB_DOM_ATTR_ID: return ATTR_ID;
    case LXB_DOM_ATTR_SRC: return ATTR_SRC;
    case LXB_DOM_ATTR_TYPE: return ATTR_TYPE;
    case LXB_DOM_ATTR_WIDTH: return ATTR_WIDTH;
    default:
        break;
    }
    if (data->attr_id < LXB_DOM_ATTR__LAST_ENTRY) {
        return -1; /* another name of the table: none of the wanted ones */
    }
    return attr_lookup(lexbor_hash_entry_str(&data->entry), data->entry.length);
}

/* The first attribute of each wanted name; the value is the tokenizer's decoded value,
 * else the raw text. */
static void attrs_collect(const lxb_html_token_t *token, attr_set_t *set)
{
    /* Clearing the mask is enough to make every entry read as absent; the values themselves start
       out uninitialised on the caller's stack. */
    set->found = 0;
    for (const lxb_html_token_attr_t *attr = token->attr_first; attr != NULL;
         attr = attr->next) {
        const lxb_dom_attr_data_t *data = attr->name;
        if (data == NULL) {
            continue;
        }
        int index = attr_index_by_id(data);
        /* Skips unwanted names and repeats. In <a href="x" href="y"> the bit for href is already
           set at the second one, so "x" stays. */
        if (index < 0 || ((set->found >> index) & 1u)) {
            continue;
        }
        set->found |= 1u << index;
        attr_value_t *value = &set->values[index];
        value->present = true;
        value->has_value = false;
        value->data = NULL;
        value->length = 0;
        if (attr->value != NULL) {
            value->has_value = true;
            /* The value is not copied, so the pointer is good only until attrs_release runs for
               this token. */
            value->data = attr->value;
            value->length = attr->value_size;
        } else if (attr->value_begin != NULL) {
            value->has_value = true;
            value->data = attr->value_begin;
            /* An end before the begin counts as length 0, since the unsigned difference would
               otherwise turn into a huge length. */
            value->length = attr->value_end >= attr->value_begin
                          ? (size_t) (attr->value_end - attr->value_begin) : 0;
        }
    }
}

/* The tokenizer keeps every attribute of every token until it is cleaned; giving the
 * attribute records back after each token keeps their memory flat and lets later tokens reuse
 * them. The values live in a pool of the handle's own, which nothing reads once a token has
 * been handled (every text kept is copied into the arena), so the pool is emptied as a whole
 * once it has filled its first block. Giving each value back cost more than all else done
 * per attribute, as freed blocks go into a search tree that every later allocation searches. */
#define ATTR_VALUE_BLOCK_BYTES 16384u

/* Runs after the tag's handler has returned. No attr_value_t collected from this token may be read
   afterwards, because the pool behind the values may be emptied here. */
static void attrs_release(tessel_extractor_t *ex, lxb_html_token_t *token)
{
    lxb_html_tokenizer_t *tkz = ex->tokenizer;
    lxb_html_token_attr_t *attr = token->attr_first;
    while (attr != NULL) {
        /* The link to the next record is read before this one goes back to the pool and may be
           reused. */
        lxb_html_token_attr_t *next = attr->next;
        lexbor_dobject_free(tkz->dobj_token_attr, attr);
        attr = next;
    }
    /* The token itself is reused, so it must not go on pointing at records that were given back. */
    token->attr_first = NULL;
    token->attr_last = NULL;
    const lexbor_mem_t *mem = ex->attr_values->mem;
    /* The pool is emptied when a second chunk was opened or when more than half of the first is
       used: with blocks of 16384 bytes, once more than 8192 are taken. */
    if (mem->chunk != mem->chunk_first || mem->chunk->length > ATTR_VALUE_BLOCK_BYTES / 2) {
        lexbor_mraw_clean(ex->attr_values);
    }
}

/* ---- entries ---- */

static tessel_str_t store(tessel_extractor_t *ex, const attr_value_t *value)
{
    /* An attribute without a value gives the same empty range as an empty text, so callers that
       need the difference record the present flag separately. */
    if (!value->has_value) {
        tessel_str_t none = {0, 0};
        return none;
    }
    return tessel_arena_store_collapsed(&ex->arena, value->data, value->length);
}

/* Fills a slot with the first non-blank value. */
static void fill_slot(tessel_extractor_t *ex, tessel_str_t *slot, const attr_value_t *value)
{
    /* Length 0 marks a slot as still open. A value of blanks only collapses to length 0, so a
       later element can still fill the slot. */
    if (slot->length == 0 && value->has_value) {
        *slot = store(ex, value);
    }
}

/* Fills a slot with the first non-blank address value. */
static void fill_url_slot(tessel_extractor_t *ex, tessel_str_t *slot, const attr_value_t *value)
{
    /* Follows the same rule as fill_slot, but stores the value by way of the arena's address
       function. */
    if (slot->length == 0 && value->has_value) {
        *slot = tessel_arena_store_url(&ex->arena, value->data, value->length);
    }
}

static tessel_str_t element_name(tessel_extractor_t *ex, lxb_tag_id_t tag)
{
    size_t length = 0;
    const lxb_char_t *name = lxb_tag_name_by_id(tag, &length);
    if (name == NULL) {
        tessel_str_t none = {0, 0};
        return none;
    }
    return tessel_arena_store_raw(&ex->arena, name, length);
}

/* Makes room for one more entry and is false when that fails. The sum is formed in 64 bits so it
   cannot wrap. The array may move, so a pointer to an entry must be taken after this and not kept
   across the next call. */
#define RESERVE_ENTRY(ex, array, count, capacity)                                     \
    tessel_reserve((void **) &(ex)->array, &(ex)->capacity, (uint64_t) (ex)->count + 1, \
                   sizeof(*(ex)->array), entry_initial_capacity)

/* Adds a link for a non-empty value; returns its index, or NO_INDEX. */
static uint32_t add_link_bytes(tessel_extractor_t *ex, const uint8_t *bytes, size_t length,
                               uint8_t kind, uint8_t flags)
{
    /* The test is on the raw length, before the arena has processed the value. When no room can be
       had the link is dropped and the extraction goes on without it. */
    if (length == 0 || !RESERVE_ENTRY(ex, links, link_count, link_capacity)) {
        return NO_INDEX;
    }
    tessel_link_t *link = &ex->links[ex->link_count];
    memset(link, 0, sizeof(*link));
    /* The entry keeps an offset and length into the arena, not a pointer, so it stays right when
       the arena's memory moves. */
    link->url = tessel_arena_store_url(&ex->arena, bytes, length);
    link->kind = kind;
    link->flags = flags;
    return ex->link_count++;
}

static uint32_t add_link(tessel_extractor_t *ex, const attr_value_t *value, uint8_t kind,
                         uint8_t flags)
{
    if (!value->has_value) {
        return NO_INDEX;
    }
    return add_link_bytes(ex, value->data, value->length, kind, flags);
}

/* The tag is used only for TESSEL_HEAD_INVALID_ELEMENT; for the other kinds the name stays empty,
   and callers without an element pass LXB_TAG__UNDEF. */
static void add_head_issue(tessel_extractor_t *ex, uint8_t kind, lxb_tag_id_t tag)
{
    if (!RESERVE_ENTRY(ex, head_issues, head_issue_count, head_issue_capacity)) {
        return;
    }
    tessel_head_issue_t *issue = &ex->head_issues[ex->head_issue_count++];
    memset(issue, 0, sizeof(*issue));
    issue->kind = kind;
    if (kind == TESSEL_HEAD_INVALID_ELEMENT) {
        issue->name = element_name(ex, tag);
    }
}

/* A NULL value is allowed and leaves the entry's value empty, as for an element that has an
   onclick but no href. */
static void add_uncrawlable(tessel_extractor_t *ex, uint8_t kind, lxb_tag_id_t tag,
                            const attr_value_t *value)
{
    if (!RESERVE_ENTRY(ex, uncrawlables, uncrawlable_count, uncrawlable_capacity)) {
        return;
    }
    tessel_uncrawlable_t *entry = &ex->uncrawlables[ex->uncrawlable_count++];
    memset(entry, 0, sizeof(*entry));
    entry->kind = kind;
    entry->name = element_name(ex, tag);
    if (value != NULL) {
        entry->value = store(ex, value);
    }
}

/* Takes the action from the handle, so handle_form must have set form_action before any issue of
   that form is added. */
static void add_form_issue(tessel_extractor_t *ex, uint8_t kind)
{
    if (!RESERVE_ENTRY(ex, form_issues, form_issue_count, form_issue_capacity)) {
        return;
    }
    tessel_form_issue_t *issue = &ex->form_issues[ex->form_issue_count++];
    memset(issue, 0, sizeof(*issue));
    issue->kind = kind;
    issue->action = ex->form_action;
}

/* Items of a srcset or rel list are separated by space, tab, line feed or comma. */
static bool is_list_separator(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == ',';
}

/* Candidate URLs of a srcset value; descriptors are skipped. */
static void add_srcset(tessel_extractor_t *ex, const attr_value_t *value)
{
    if (!value->has_value) {
        return;
    }
    const uint8_t *bytes = value->data;
    size_t length = value->length;
    size_t i = 0;
    /* For "a.jpg 1x, b.jpg 2x" the first round adds "a.jpg" and skips " 1x" up to the comma; the
       second skips ", ", adds "b.jpg", and skips " 2x" to the end. */
    while (i < length) {
        while (i < length && is_list_separator(bytes[i])) {
            i++;
        }
        if (i == length) {
            break;
        }
        size_t start = i;
        while (i < length && !is_list_separator(bytes[i])) {
            i++;
        }
        add_link_bytes(ex, bytes + start, i - start, TESSEL_LINK_IMAGE, 0);
        /* Stops on the comma without consuming it; the separator loop at the top of the next round
           does that. */
        while (i < length && bytes[i] != ',') {
            i++;
        }
    }
}

/* ---- captures ---- */

static void capture_start(tessel_extractor_t *ex, enum capture_kind kind)
{
    ex->capture_kind = kind;
    ex->capture.length = 0;
}

/* Closes the open capture and does nothing if there is none. It is called for the matching end tag
   and at the end of the document, so a title or heading that is never closed still gets its text. */
static void capture_finish(tessel_extractor_t *ex)
{
    enum capture_kind kind = ex->capture_kind;
    if (kind == CAPTURE_NONE) {
        return;
    }
    ex->capture_kind = CAPTURE_NONE;
    tessel_str_t text = tessel_arena_store_collapsed(&ex->arena, ex->capture.data,
                                                     ex->capture.length);
    switch (kind) {
    case CAPTURE_TITLE:
        ex->slots[SLOT_TITLE] = text;
        ex->title_captured = true;
        break;
    case CAPTURE_H1:
        ex->slots[SLOT_H1] = text;
        ex->h1_captured = true;
        break;
    case CAPTURE_H2:
        ex->slots[SLOT_H2] = text;
        ex->h2_captured = true;
        break;
    case CAPTURE_ANCHOR:
        /* The link was added when the anchor opened and may have moved in memory since, so it is
           reached by index. Its text can only be filled in now that the content has been seen. */
        if (ex->current_anchor != NO_INDEX) {
            ex->links[ex->current_anchor].anchor_text = text;
        }
        ex->current_anchor = NO_INDEX;
        break;
    case CAPTURE_NONE:
        break;
    }
}

/* ---- element rules ---- */

enum rel_bits {
    REL_CANONICAL = 1 << 0,
    REL_ALTERNATE = 1 << 1,
    REL_STYLESHEET = 1 << 2,
    REL_NEXT = 1 << 3,
    REL_PREV = 1 << 4,
    REL_AMPHTML = 1 << 5,
    REL_NOFOLLOW = 1 << 6,
    REL_UGC = 1 << 7,
    REL_SPONSORED = 1 << 8
};

/* Returns the recognised words as a set of bits; unknown words are ignored and repeats change
   nothing. "nofollow, ugc" gives 64 | 128 = 192. */
static unsigned rel_tokens(const attr_value_t *rel)
{
    static const struct {
        const char *name;
        unsigned bit;
    } known[] = {
        {"canonical", REL_CANONICAL}, {"alternate", REL_ALTERNATE},
        {"stylesheet", REL_STYLESHEET}, {"next", REL_NEXT}, {"prev", REL_PREV},
        {"amphtml", REL_AMPHTML}, {"nofollow", REL_NOFOLLOW}, {"ugc", REL_UGC},
        {"sponsored", REL_SPONSORED},
    };
    unsigned bits = 0;
    if (!rel->has_value) {
        return 0;
    }
    size_t i = 0;
    while (i < rel->length) {
        while (i < rel->length && is_list_separator(rel->data[i])) {
            i++;
        }
        size_t start = i;
        while (i < rel->length && !is_list_separator(rel->data[i])) {
            i++;
        }
        /* An empty word arises only when separators run to the end of the value; the loop
           condition then ends the scan. */
        if (i == start) {
            continue;
        }
        for (size_t k = 0; k < sizeof(known) / sizeof(known[0]); k++) {
            if (tessel_equal_ci(rel->data + start, i - start, known[k].name)) {
                bits |= known[k].bit;
                break;
            }
        }
    }
    return bits;
}

/* The type up to the first ";", trailing spaces and tabs removed (leading ones kept),
 * names an HTML document type. */
static bool is_html_type(const attr_value_t *type)
{
    /* For "text/html; charset=utf-8" the scan stops at the semicolon with end = 9, which leaves
       "text/html". For "text/html ;" the space before the semicolon is cut off as well. */
    size_t end = 0;
    while (end < type->length && type->data[end] != ';') {
        end++;
    }
    while (end > 0 && (type->data[end - 1] == ' ' || type->data[end - 1] == '\t')) {
        end--;
    }
    return tessel_equal_ci(type->data, end, "text/html")
        || tessel_equal_ci(type->data, end, "application/xhtml+xml");
}

static void handle_link(tessel_extractor_t *ex, const attr_set_t *attrs)
{
    const attr_value_t *href = attr_get(attrs, ATTR_HREF);
    const attr_value_t *rel = attr_get(attrs, ATTR_REL);
    /* A link element counts only if both attributes have a value; an empty rel passes and ends up
       as TESSEL_LINK_OTHER. */
    if (!href->has_value || !rel->has_value) {
        return;
    }
    unsigned bits = rel_tokens(rel);
    /* One link gets one kind, so the order of the tests is a ranking: rel="alternate stylesheet"
       is recorded as alternate. The canonical and AMP slots are filled only when their kind is the
       one chosen. */
    uint8_t kind = TESSEL_LINK_OTHER;
    if (bits & REL_CANONICAL) {
        kind = TESSEL_LINK_CANONICAL;
        fill_url_slot(ex, &ex->slots[SLOT_CANONICAL], href);
    } else if (bits & REL_ALTERNATE) {
        kind = TESSEL_LINK_ALTERNATE;
    } else if (bits & REL_STYLESHEET) {
        kind = TESSEL_LINK_STYLESHEET;
    } else if (bits & REL_NEXT) {
        kind = TESSEL_LINK_NEXT;
    } else if (bits & REL_PREV) {
        kind = TESSEL_LINK_PREV;
    } else if (bits & REL_AMPHTML) {
        kind = TESSEL_LINK_AMPHTML;
        fill_url_slot(ex, &ex->slots[SLOT_AMPHTML_HREF], href);
    }
    uint8_t flags = 0;
    const attr_value_t *type = attr_get(attrs, ATTR_TYPE);
    /* A missing or empty type raises no flag; only a type that is written and is not HTML does. */
    if (type->has_value && type->length > 0 && !is_html_type(type)) {
        flags |= TESSEL_LINK_FLAG_NON_HTML_TYPE;
    }
    /* Relies on check_structure having run for this same tag, so in_head already reflects the
       elements before it. */
    if (!ex->in_head) {
        flags |= TESSEL_LINK_FLAG_OUTSIDE_HEAD;
    }
    uint32_t index = add_link(ex, href, kind, flags);
    if (index != NO_INDEX) {
        ex->links[index].hreflang = store(ex, attr_get(attrs, ATTR_HREFLANG));
    }
}

/* The charset parameter of an http-equiv content type: the first "charset" that is
 * followed, after optional whitespace, by "="; the value may be quoted. */
static void scan_equiv_charset(tessel_extractor_t *ex, const attr_value_t *content)
{
    const uint8_t *bytes = content->data;
    size_t length = content->length;
    static const char word[] = "charset";
    const size_t word_length = sizeof(word) - 1;
    /* The bound leaves at least one byte after the word, since a match needs an "=" behind it. A
       "charset" without one is passed over and the search goes on. */
    for (size_t i = 0; i + word_length < length; i++) {
        if (!tessel_equal_ci(bytes + i, word_length, word)) {
            continue;
        }
        size_t k = i + word_length;
        while (k < length && tessel_is_space(bytes[k])) {
            k++;
        }
        if (k == length || bytes[k] != '=') {
            continue;
        }
        k++;
        while (k < length && tessel_is_space(bytes[k])) {
            k++;
        }
        /* In "text/html; charset=utf-8" the word is found at i = 11 and "=" at 18, so the value
           runs from 19 to 24 and gives "utf-8". A quoted value ends at the matching quote, or at
           the end of the text if that is missing. */
        size_t start;
        size_t end;
        if (k < length && (bytes[k] == '"' || bytes[k] == '\'')) {
            uint8_t quote = bytes[k];
            start = k + 1;
            end = start;
            while (end < length && bytes[end] != quote) {
                end++;
            }
        } else {
            start = k;
            end = k;
            while (end < length && !tessel_is_space(bytes[end]) && bytes[end] != ';') {
                end++;
            }
        }
        if (end > start && ex->equiv_charset.length == 0) {
            ex->equiv_charset = tessel_arena_store_collapsed(&ex->arena, bytes + start,
                                                             end - start);
        }
        /* The first "charset" followed by "=" settles the matter, even when its value is empty. */
        return;
    }
}

static void handle_meta(tessel_extractor_t *ex, const attr_set_t *attrs)
{
    const attr_value_t *charset = attr_get(attrs, ATTR_CHARSET);
    /* Comes before the check of content, because <meta charset="utf-8"> has no content attribute
       and would otherwise be left out. */
    fill_slot(ex, &ex->slots[SLOT_CHARSET], charset);

    const attr_value_t *content = attr_get(attrs, ATTR_CONTENT);
    if (!content->has_value) {
        return;
    }
    const attr_value_t *equiv = attr_get(attrs, ATTR_HTTP_EQUIV);
    if (equiv->has_value && tessel_equal_ci(equiv->data, equiv->length, "content-type")
        && content->length >= 7) {
        scan_equiv_charset(ex, content);
    }

    const attr_value_t *name = attr_get(attrs, ATTR_NAME);
    /* property is consulted only if name has no value at all; a name that is written but empty
       still hides it. */
    if (!name->has_value) {
        name = attr_get(attrs, ATTR_PROPERTY);
        if (!name->has_value) {
            return;
        }
    }
    static const struct {
        const char *name;
        int slot;
    } named[] = {
        {"description", SLOT_META_DESCRIPTION},
        {"keywords", SLOT_META_KEYWORDS},
        {"robots", SLOT_META_ROBOTS},
        {"googlebot", SLOT_META_ROBOTS},
        {"viewport", SLOT_VIEWPORT},
        {"og:title", SLOT_OG_TITLE},
        {"og:description", SLOT_OG_DESCRIPTION},
        {"og:image", SLOT_OG_IMAGE},
        {"twitter:title", SLOT_TWITTER_TITLE},
        {"twitter:description", SLOT_TWITTER_DESCRIPTION},
        {"twitter:image", SLOT_TWITTER_IMAGE},
    };
    for (size_t i = 0; i < sizeof(named) / sizeof(named[0]); i++) {
        if (tessel_equal_ci(name->data, name->length, named[i].name)) {
            /* Counts each keywords meta that has a content value, including those after the slot
               is filled, so the count can show repeats that the single slot cannot. */
            if (named[i].slot == SLOT_META_KEYWORDS && ex->keywords_count < UINT32_MAX) {
                ex->keywords_count++;
            }
            /* robots and googlebot share one slot, so whichever comes first with a non-blank value
               is kept. */
            fill_slot(ex, &ex->slots[named[i].slot], content);
            return;
        }
    }
}

/* An href with a value becomes a link or an uncrawlable entry. An empty href adds nothing, and a
   bare href without a value is not reported either, since the onclick rule asks for the attribute
   to be absent altogether. */
static void handle_anchor(tessel_extractor_t *ex, lxb_tag_id_t tag, const attr_set_t *attrs)
{
    const attr_value_t *href = attr_get(attrs, ATTR_HREF);
    if (href->has_value) {
        if (tessel_starts_with_ci_after_space(href->data, href->length, "javascript:")) {
            add_uncrawlable(ex, TESSEL_UNCRAWLABLE_JAVASCRIPT_HREF, tag, href);
            /* Leaves before a link is added or a capture started, so such an anchor has no entry
               among the links and its text is only counted. */
            return;
        }
        unsigned bits = rel_tokens(attr_get(attrs, ATTR_REL));
        uint8_t flags = 0;
        if (bits & REL_NOFOLLOW) flags |= TESSEL_LINK_FLAG_NOFOLLOW;
        if (bits & REL_UGC) flags |= TESSEL_LINK_FLAG_UGC;
        if (bits & REL_SPONSORED) flags |= TESSEL_LINK_FLAG_SPONSORED;
        uint32_t index = add_link(ex, href, TESSEL_LINK_ANCHOR, flags);
        /* The capture starts only when the link exists, as capture_finish needs an entry to put
           the text in. */
        if (index != NO_INDEX) {
            ex->current_anchor = index;
            capture_start(ex, CAPTURE_ANCHOR);
        }
        return;
    }
    if (!href->present && attr_get(attrs, ATTR_ONCLICK)->present) {
        add_uncrawlable(ex, TESSEL_UNCRAWLABLE_ONCLICK_WITHOUT_HREF, tag, NULL);
    }
}

static void handle_form(tessel_extractor_t *ex, const attr_set_t *attrs)
{
    const attr_value_t *action = attr_get(attrs, ATTR_ACTION);
    /* Cleared first, so that a form without an action does not report the action of the form
       before it. */
    ex->form_action.offset = 0;
    ex->form_action.length = 0;
    if (action->has_value) {
        uint32_t index = add_link(ex, action, TESSEL_LINK_FORM, 0);
        /* Reuses the text already stored for the link. If no link was added, as for an empty
           action, the value is stored directly. */
        ex->form_action = index != NO_INDEX ? ex->links[index].url : store(ex, action);
    }
    ex->in_form = true;
    const attr_value_t *method = attr_get(attrs, ATTR_METHOD);
    /* Any method other than "post", including a missing one, leaves this false; HTML then falls
       back to GET, which matters for the password check on input elements. */
    ex->form_post = method->has_value && tessel_equal_ci(method->data, method->length, "post");
    ex->password_reported = false;
    if (action->has_value
        && tessel_starts_with_ci_after_space(action->data, action->length, "http://")) {
        add_form_issue(ex, TESSEL_FORM_HTTP_ACTION);
    }
}

static void handle_image(tessel_extractor_t *ex, const attr_set_t *attrs)
{
    const attr_value_t *src = attr_get(attrs, ATTR_SRC);
    const tessel_str_t alt = store(ex, attr_get(attrs, ATTR_ALT));
    /* Remembers where this image's links begin: src and the srcset candidates may add none, one or
       several, and exactly those get the alternative text below. */
    const uint32_t first_link = ex->link_count;
    add_link(ex, src, TESSEL_LINK_IMAGE, 0);
    add_srcset(ex, attr_get(attrs, ATTR_SRCSET));
    /* An image link's text is its alternative text, as an anchor's is its content: the link
     * graph keeps it, and the report of images without alt text reads it from there. */
    for (uint32_t i = first_link; i < ex->link_count; i++) {
        ex->links[i].anchor_text = alt;
    }
    if (ex->current_anchor != NO_INDEX) {
        ex->links[ex->current_anchor].flags |= TESSEL_LINK_FLAG_CONTAINS_IMAGE;
    }
    /* The image record is made even when no link was added, so an image without src is still
       listed. The present flags tell a missing attribute from an empty one, which the stored text
       alone cannot. */
    if (!RESERVE_ENTRY(ex, images, image_count, image_capacity)) {
        return;
    }
    tessel_image_t *image = &ex->images[ex->image_count++];
    memset(image, 0, sizeof(*image));
    image->src = store(ex, src);
    image->alt = alt;
    image->alt_present = attr_get(attrs, ATTR_ALT)->present;
    image->width_present = attr_get(attrs, ATTR_WIDTH)->present;
    image->height_present = attr_get(attrs, ATTR_HEIGHT)->present;
    image->srcset_present = attr_get(attrs, ATTR_SRCSET)->present;
    image->loading = store(ex, attr_get(attrs, ATTR_LOADING));
}

/* Applies the rules of a single start tag. The form and anchor rules depend on state left by
   earlier tags, so tags must arrive in document order. */
static void handle_element(tessel_extractor_t *ex, lxb_tag_id_t tag, const attr_set_t *attrs)
{
    switch (tag) {
    case LXB_TAG_A:
        handle_anchor(ex, tag, attrs);
        break;
    /* Has a case of its own so that an area with an href does not fall into the default branch,
       which would report it as a non-anchor. */
    case LXB_TAG_AREA:
        break;
    case LXB_TAG_BASE:
        fill_url_slot(ex, &ex->slots[SLOT_BASE_HREF], attr_get(attrs, ATTR_HREF));
        break;
    case LXB_TAG_FORM:
        handle_form(ex, attrs);
        break;
    case LXB_TAG_H1:
        if (ex->h1_count < UINT32_MAX) ex->h1_count++;
        /* Every h1 is counted, but a capture starts only until one has been stored; h2 follows the
           same scheme. */
        if (!ex->h1_captured) capture_start(ex, CAPTURE_H1);
        break;
    case LXB_TAG_H2:
        if (ex->h2_count < UINT32_MAX) ex->h2_count++;
        if (!ex->h2_captured) capture_start(ex, CAPTURE_H2);
        break;
    case LXB_TAG_HTML:
        fill_slot(ex, &ex->slots[SLOT_LANG], attr_get(attrs, ATTR_LANG));
        break;
    case LXB_TAG_IFRAME:
        add_link(ex, attr_get(attrs, ATTR_SRC), TESSEL_LINK_IFRAME, 0);
        break;
    case LXB_TAG_IMG:
        handle_image(ex, attrs);
        break;
    case LXB_TAG_INPUT: {
        const attr_value_t *type = attr_get(attrs, ATTR_TYPE);
        /* Only the first password field of a form is reported; handle_form clears the mark again
           for the next form. */
        if (ex->in_form && !ex->form_post && !ex->password_reported && type->has_value
            && tessel_equal_ci(type->data, type->length, "password")) {
            add_form_issue(ex, TESSEL_FORM_PASSWORD_VIA_GET);
            ex->password_reported = true;
        }
        break;
    }
    case LXB_TAG_LINK:
        handle_link(ex, attrs);
        break;
    case LXB_TAG_META:
        handle_meta(ex, attrs);
        break;
    case LXB_TAG_SCRIPT:
        add_link(ex, attr_get(attrs, ATTR_SRC), TESSEL_LINK_SCRIPT, 0);
        break;
    case LXB_TAG_SOURCE:
        add_srcset(ex, attr_get(attrs, ATTR_SRCSET));
        add_link(ex, attr_get(attrs, ATTR_SRC), TESSEL_LINK_IMAGE, 0);
        break;
    case LXB_TAG_TITLE:
        if (!ex->title_captured) capture_start(ex, CAPTURE_TITLE);
        break;
    default:
        /* An href on an element without a case above, such as <div href="x">, is recorded as
           uncrawlable, even when the attribute has no value. */
        if (attr_get(attrs, ATTR_HREF)->present) {
            add_uncrawlable(ex, TESSEL_UNCRAWLABLE_HREF_ON_NON_ANCHOR, tag,
                            attr_get(attrs, ATTR_HREF));
        }
        break;
    }
}

/* ---- document structure ---- */

static bool allowed_in_head(lxb_tag_id_t tag)
{
    switch (tag) {
    case LXB_TAG_BASE: case LXB_TAG_BASEFONT: case LXB_TAG_BGSOUND: case LXB_TAG_LINK:
    case LXB_TAG_META: case LXB_TAG_NOSCRIPT: case LXB_TAG_SCRIPT: case LXB_TAG_STYLE:
    case LXB_TAG_TEMPLATE: case LXB_TAG_TITLE:
        return true;
    default:
        return false;
    }
}

/* Must see each start tag before handle_element, since it keeps in_head up to date for the link
   rules. It works from the tags as written, because no tree is built that would supply missing
   elements. */
static void check_structure(tessel_extractor_t *ex, lxb_tag_id_t tag)
{
    switch (tag) {
    case LXB_TAG_HTML:
        if (ex->html_count++ == 0) {
            ex->expect_head = true;
        }
        break;
    case LXB_TAG_HEAD:
        ex->expect_head = false;
        /* Testing for exactly 2 reports repeated heads once, however many follow; the body count
           works the same way. */
        if (++ex->head_count == 2) {
            add_head_issue(ex, TESSEL_HEAD_HEAD_DUPLICATE, tag);
        }
        ex->in_head = true;
        break;
    case LXB_TAG_BODY:
        /* For <html><body> the flag set by html is still up here, so the body is reported as
           standing where the head was expected. The flag is cleared so this is reported once. */
        if (ex->expect_head) {
            ex->expect_head = false;
            add_head_issue(ex, TESSEL_HEAD_HEAD_NOT_FIRST, tag);
        }
        /* Only the first body can raise this, and only if no html start tag was seen before it. */
        if (ex->html_count == 0 && ex->body_count == 0) {
            add_head_issue(ex, TESSEL_HEAD_BODY_BEFORE_HTML, tag);
        }
        if (++ex->body_count == 2) {
            add_head_issue(ex, TESSEL_HEAD_BODY_DUPLICATE, tag);
        }
        ex->in_head = false;
        break;
    default:
        if (ex->expect_head) {
            ex->expect_head = false;
            add_head_issue(ex, TESSEL_HEAD_HEAD_NOT_FIRST, tag);
        }
        /* The first element that does not belong in the head is reported and ends the head. In
           <head><div><img> only the div gives an issue, and link elements after it are flagged as
           outside the head. */
        if (ex->in_head && !allowed_in_head(tag)) {
            add_head_issue(ex, TESSEL_HEAD_INVALID_ELEMENT, tag);
            ex->in_head = false;
        }
        break;
    }
    /* Counts stop short of wrapping so that "first" and "second" stay true. */
    if (ex->html_count == UINT32_MAX) ex->html_count = 3;
    if (ex->head_count == UINT32_MAX) ex->head_count = 3;
    if (ex->body_count == UINT32_MAX) ex->body_count = 3;
}

/* Void elements have no end tag, so an enter for one of them in the text statistics would never be
   matched by a leave. */
static bool is_void(lxb_tag_id_t tag)
{
    switch (tag) {
    case LXB_TAG_AREA: case LXB_TAG_BASE: case LXB_TAG_BR: case LXB_TAG_COL:
    case LXB_TAG_EMBED: case LXB_TAG_HR: case LXB_TAG_IMG: case LXB_TAG_INPUT:
    case LXB_TAG_LINK: case LXB_TAG_META: case LXB_TAG_PARAM: case LXB_TAG_SOURCE:
    case LXB_TAG_TRACK: case LXB_TAG_WBR:
        return true;
    default:
        return false;
    }
}

/* ---- token callback ---- */

static void on_start_tag(tessel_extractor_t *ex, lxb_html_tokenizer_t *tkz,
                         const lxb_html_token_t *token)
{
    lxb_tag_id_t tag = token->tag_id;
    attr_set_t attrs;
    /* The set lives on this stack frame and borrows from the token, so the handlers below must
       copy whatever they keep. */
    attrs_collect(token, &attrs);

    check_structure(ex, tag);
    handle_element(ex, tag, &attrs);

    if (!is_void(tag) && !(token->type & LXB_HTML_TOKEN_TYPE_CLOSE_SELF)) {
        const attr_value_t *class_value = attr_get(&attrs, ATTR_CLASS);
        const attr_value_t *id_value = attr_get(&attrs, ATTR_ID);
        /* From here on the statistics' depth tells whether the following text is inside an
           excluded region; count_text reads it to choose the side. */
        tessel_textstats_enter(&ex->stats, &ex->rules, tag,
                               class_value->has_value ? class_value->data : NULL,
                               class_value->length,
                               id_value->has_value ? id_value->data : NULL, id_value->length);
    }

    /* A tree builder would normally switch the tokenizer's state after such tags. There is none
       here, so the callback has to, or a "<" inside a script would be read as a tag. */
    switch (tag) {
    case LXB_TAG_NOEMBED: case LXB_TAG_NOFRAMES: case LXB_TAG_SCRIPT: case LXB_TAG_STYLE:
    case LXB_TAG_TEXTAREA: case LXB_TAG_XMP: case LXB_TAG_IFRAME:
        /* Their content is not page text, and markup inside it is no markup. */
        ex->raw_text = tag;
        lxb_html_tokenizer_set_state_by_tag(tkz, false, tag, LXB_NS_HTML);
        break;
    /* Only the tokenizer state changes for these; raw_text stays unset, so it does not keep their
       text from the counts. */
    case LXB_TAG_PLAINTEXT: case LXB_TAG_TITLE:
        lxb_html_tokenizer_set_state_by_tag(tkz, false, tag, LXB_NS_HTML);
        break;
    default:
        break;
    }
}

static void on_end_tag(tessel_extractor_t *ex, const lxb_html_token_t *token)
{
    lxb_tag_id_t tag = token->tag_id;
    /* Only the end tag of the same element ends the skipping. */
    if (ex->raw_text != LXB_TAG__UNDEF && tag == ex->raw_text) {
        ex->raw_text = LXB_TAG__UNDEF;
    }
    /* A capture is finished only by the end tag of its own kind, so a stray </a> inside a heading
       does not cut the heading's text short. */
    switch (tag) {
    case LXB_TAG_A:
        if (ex->capture_kind == CAPTURE_ANCHOR) capture_finish(ex);
        break;
    case LXB_TAG_H1:
        if (ex->capture_kind == CAPTURE_H1) capture_finish(ex);
        break;
    case LXB_TAG_H2:
        if (ex->capture_kind == CAPTURE_H2) capture_finish(ex);
        break;
    case LXB_TAG_TITLE:
        if (ex->capture_kind == CAPTURE_TITLE) capture_finish(ex);
        break;
    case LXB_TAG_FORM:
        ex->in_form = false;
        break;
    case LXB_TAG_HEAD: case LXB_TAG_HTML:
        ex->in_head = false;
        break;
    default:
        break;
    }
    /* Told about every end tag, including those of elements that were not entered. */
    tessel_textstats_leave(&ex->stats, tag);
}

/* Counts and empties one batch. Which side it belongs to is read from its address, so it must be
   given one of the handle's two batches and not a copy. */
static void text_batch_count(tessel_extractor_t *ex, text_batch_t *batch)
{
    if (batch->length > 0) {
        tessel_textstats_count_scratch(&ex->stats, batch->bytes, batch->length,
                                       batch == &ex->content_text ? 0 : 1);
        batch->length = 0;
    }
}

static void count_text(tessel_extractor_t *ex, const uint8_t *text, size_t length)
{
    /* At 1024 bytes or more the token skips the batch. Shorter ones take at most 1023 bytes plus a
       space, so they fit into an empty batch. */
    if (length >= TEXT_BATCH_BYTES / 4) {
        /* Long enough to count on its own without a copy. */
        tessel_textstats_count(&ex->stats, text, length, ex->stats.depth);
        return;
    }
    text_batch_t *batch = ex->stats.depth == 0 ? &ex->content_text : &ex->outside_text;
    /* Includes the trailing space: with 3072 bytes gathered, a token of 1023 gives exactly 4096
       and still fits, while with 3073 the batch is counted first. */
    if (batch->length + length + 1 > TEXT_BATCH_BYTES) {
        text_batch_count(ex, batch);
    }
    memcpy(batch->bytes + batch->length, text, length);
    batch->bytes[batch->length + length] = ' ';
    batch->length += (uint32_t) length + 1;
}

static void on_text(tessel_extractor_t *ex, const lxb_html_token_t *token)
{
    const uint8_t *text = token->text_start;
    if (text == NULL || token->text_end <= text) {
        return;
    }
    size_t length = (size_t) (token->text_end - text);
    if (ex->capture_kind != CAPTURE_NONE) {
        /* Captured text is gathered as it comes and collapsed once at the end, so whitespace
           between tokens is treated as part of one text. */
        tessel_bytes_append(&ex->capture, text, length, capture_initial_capacity);
        /* Text captured for the title is not page text and stops here; text captured for headings
           and anchors goes on to be counted as well. */
        if (ex->capture_kind == CAPTURE_TITLE) {
            return;
        }
    }
    if (ex->raw_text != LXB_TAG__UNDEF) {
        return;
    }
    count_text(ex, text, length);
}

static lxb_html_token_t *on_token(lxb_html_tokenizer_t *tkz, lxb_html_token_t *token,
                                  void *context)
{
    tessel_extractor_t *ex = context;
    lxb_tag_id_t tag = token->tag_id;
    if (tag == LXB_TAG__TEXT) {
        on_text(ex, token);
    } else if (tag == LXB_TAG__END_OF_FILE) {
        /* The last chance to store a capture whose end tag never came; fill_result reads the slots
           only after this. */
        capture_finish(ex);
    } else if (tag >= LXB_TAG__BEGIN) {
        if (token->type & LXB_HTML_TOKEN_TYPE_CLOSE) {
            on_end_tag(ex, token);
        } else {
            on_start_tag(ex, tkz, token);
        }
        /* Only element attributes: a doctype keeps its own, freed when the tokenizer
         * is cleaned. */
        if (token->attr_first != NULL) {
            attrs_release(ex, token);
        }
    }
    /* Handing the same token back lets the tokenizer go on with it for the next one. */
    return token;
}

/* ---- interface ---- */

/* lexbor sizes the tokenizer's token and attribute pools for whole documents (4096 records,
 * about 320 KiB each). A handle reuses one token and gives the attributes back after each
 * token, so a few dozen records are all it ever holds; pools that size keep each worker's
 * memory to what it touches (a pool grows by further blocks if a token ever needs more). */
#define TOKEN_POOL_RECORDS 64u

/* Swaps the pool's memory for a smaller one while keeping the pool object the tokenizer points to.
   Records taken earlier would be lost, so it is used only right after the tokenizer's init, before
   any parsing. */
static bool token_pool_resize(lexbor_dobject_t *pool)
{
    const size_t struct_size = pool->struct_size;
    lexbor_dobject_destroy(pool, false);
    return lexbor_dobject_init(pool, TOKEN_POOL_RECORDS, struct_size) == LXB_STATUS_OK;
}

/* Returns NULL if any part cannot be set up, after freeing what was made. The caller owns the
   handle and ends it with tessel_extractor_free. */
tessel_extractor_t *tessel_extractor_new(void)
{
    tessel_extractor_t *ex = lexbor_calloc(1, sizeof(*ex));
    if (ex == NULL) {
        return NULL;
    }
    ex->tokenizer = lxb_html_tokenizer_create();
    ex->attr_values = lexbor_mraw_create();
    /* The order matters: each step relies on the ones before it, and the pools can be resized only
       after init has created them. */
    if (ex->tokenizer == NULL || lxb_html_tokenizer_init(ex->tokenizer) != LXB_STATUS_OK
        || !token_pool_resize(ex->tokenizer->dobj_token)
        || !token_pool_resize(ex->tokenizer->dobj_token_attr)
        || ex->attr_values == NULL
        || lexbor_mraw_init(ex->attr_values, ATTR_VALUE_BLOCK_BYTES) != LXB_STATUS_OK) {
        lxb_html_tokenizer_destroy(ex->tokenizer);
        if (ex->attr_values != NULL) {
            lexbor_mraw_destroy(ex->attr_values, true);
        }
        lexbor_free(ex);
        return NULL;
    }
    /* Before the first begin, which would otherwise give the tokenizer's own pool. */
    lxb_html_tokenizer_attrs_mraw_set(ex->tokenizer, ex->attr_values);
    /* A repeated attribute is passed on instead of being looked for among the token's others
     * on every token; attrs_collect takes the first of each name, as dropping the repeats
     * would leave it. */
    lxb_html_tokenizer_keep_duplicate_set(ex->tokenizer, true);
    /* The handle itself is the callback's context, so it must stay at the same address for as long
       as the tokenizer lives. */
    lxb_html_tokenizer_callback_token_done_set(ex->tokenizer, on_token, ex);
    /* Installs the default exclusions. If memory runs out here, the handle is still returned and
       simply excludes nothing. */
    config_install(ex, NULL);
    return ex;
}

void tessel_extractor_free(tessel_extractor_t *ex)
{
    if (ex == NULL) {
        return;
    }
    lxb_html_tokenizer_destroy(ex->tokenizer);
    /* The pool of attribute values was made by the handle, so it is destroyed here in addition to
       the tokenizer. */
    lexbor_mraw_destroy(ex->attr_values, true);
    config_release(ex);
    tessel_bytes_release(&ex->arena);
    tessel_bytes_release(&ex->capture);
    lexbor_free(ex->links);
    lexbor_free(ex->head_issues);
    lexbor_free(ex->uncrawlables);
    lexbor_free(ex->form_issues);
    lexbor_free(ex->images);
    lexbor_free(ex);
}

void tessel_extractor_set_content_area_config(tessel_extractor_t *ex,
                                              const tessel_content_area_config_t *config)
{
    if (ex == NULL) {
        return;
    }
    /* Takes effect at the next extraction; counts in a result already filled do not change. */
    config_install(ex, config);
}

/* Frees an entry array grown beyond the kept size; it grows again from its initial size. */
#define TRIM_ENTRIES(ex, array, count, capacity)                                  \
    do {                                                                           \
        if ((uint64_t) (ex)->capacity * sizeof(*(ex)->array) > TESSEL_KEPT_RESULT_BYTES) { \
            lexbor_free((ex)->array);                                              \
            (ex)->array = NULL;                                                    \
            (ex)->capacity = 0;                                                    \
            (ex)->count = 0;                                                       \
        }                                                                          \
    } while (0)

static void trim_bytes(tessel_bytes_t *buffer)
{
    if (buffer->capacity > TESSEL_KEPT_RESULT_BYTES) {
        tessel_bytes_release(buffer);
    }
}

/* Frees only buffers above the kept size. A result filled earlier points into them, so it must no
   longer be read after this call. */
void tessel_extractor_trim(tessel_extractor_t *ex)
{
    if (ex == NULL) {
        return;
    }
    trim_bytes(&ex->arena);
    trim_bytes(&ex->capture);
    TRIM_ENTRIES(ex, links, link_count, link_capacity);
    TRIM_ENTRIES(ex, head_issues, head_issue_count, head_issue_capacity);
    TRIM_ENTRIES(ex, uncrawlables, uncrawlable_count, uncrawlable_capacity);
    TRIM_ENTRIES(ex, form_issues, form_issue_count, form_issue_capacity);
    TRIM_ENTRIES(ex, images, image_count, image_capacity);
}

/* Adds up capacities, not used lengths, and so shows what the handle holds on to between pages.
   The tokenizer, the value pool and the handle itself, with its text batches, are not included. */
size_t tessel_extractor_result_bytes(const tessel_extractor_t *ex)
{
    if (ex == NULL) {
        return 0;
    }
    return (size_t) ex->arena.capacity + ex->capture.capacity + ex->link_capacity * sizeof(*ex->links)
           + ex->head_issue_capacity * sizeof(*ex->head_issues)
           + ex->uncrawlable_capacity * sizeof(*ex->uncrawlables)
           + ex->form_issue_capacity * sizeof(*ex->form_issues) + ex->image_capacity * sizeof(*ex->images);
}

/* Empties the buffers by setting lengths and counts to 0 while keeping their memory. The
   configuration and its resolved identifiers are left alone, as they hold across pages. New
   per-extraction state must be cleared here, or it leaks into the next page. */
static void reset(tessel_extractor_t *ex)
{
    ex->arena.length = 0;
    ex->capture.length = 0;
    ex->link_count = 0;
    ex->head_issue_count = 0;
    ex->uncrawlable_count = 0;
    ex->form_issue_count = 0;
    ex->image_count = 0;
    memset(ex->slots, 0, sizeof(ex->slots));
    memset(&ex->equiv_charset, 0, sizeof(ex->equiv_charset));
    memset(&ex->form_action, 0, sizeof(ex->form_action));
    ex->h1_count = 0;
    ex->h2_count = 0;
    ex->keywords_count = 0;
    tessel_textstats_reset(&ex->stats);
    ex->content_text.length = 0;
    ex->outside_text.length = 0;
    ex->capture_kind = CAPTURE_NONE;
    ex->current_anchor = NO_INDEX;
    ex->title_captured = false;
    ex->h1_captured = false;
    ex->h2_captured = false;
    ex->raw_text = LXB_TAG__UNDEF;
    ex->html_count = 0;
    ex->head_count = 0;
    ex->body_count = 0;
    ex->expect_head = false;
    ex->in_head = false;
    ex->in_form = false;
    ex->form_post = false;
    ex->password_reported = false;
}

static void fill_result(tessel_extractor_t *ex, tessel_result_t *result)
{
    tessel_str_t *slots = ex->slots;
    /* Applied only after the whole document has been read, so the http-equiv charset serves only
       if no meta gave a non-blank charset attribute. */
    if (slots[SLOT_CHARSET].length == 0) {
        slots[SLOT_CHARSET] = ex->equiv_charset;
    }
    result->title = slots[SLOT_TITLE];
    result->meta_description = slots[SLOT_META_DESCRIPTION];
    result->canonical = slots[SLOT_CANONICAL];
    result->meta_robots = slots[SLOT_META_ROBOTS];
    result->h1 = slots[SLOT_H1];
    result->h2 = slots[SLOT_H2];
    result->meta_keywords = slots[SLOT_META_KEYWORDS];
    result->lang = slots[SLOT_LANG];
    result->base_href = slots[SLOT_BASE_HREF];
    result->viewport = slots[SLOT_VIEWPORT];
    result->charset = slots[SLOT_CHARSET];
    result->amphtml_href = slots[SLOT_AMPHTML_HREF];
    result->og_title = slots[SLOT_OG_TITLE];
    result->og_description = slots[SLOT_OG_DESCRIPTION];
    result->og_image = slots[SLOT_OG_IMAGE];
    result->twitter_title = slots[SLOT_TWITTER_TITLE];
    result->twitter_description = slots[SLOT_TWITTER_DESCRIPTION];
    result->twitter_image = slots[SLOT_TWITTER_IMAGE];

    /* The result borrows the handle's arrays and arena. They stay as they are only until the next
       extraction, a trim or the freeing of the handle, so a caller who needs them longer has to
       copy them. */
    result->links = ex->links;
    result->link_count = ex->link_count;
    result->h1_count = ex->h1_count;
    result->h2_count = ex->h2_count;
    result->meta_keywords_count = ex->keywords_count;
    result->sentence_count = ex->stats.sentence_count;
    result->syllable_count = ex->stats.syllable_count;
    result->text_bytes = ex->stats.text_bytes;
    result->word_count = ex->stats.word_count;
    result->simhash = tessel_textstats_page_fingerprint(&ex->stats);
    result->arena = ex->arena.data;
    result->arena_length = ex->arena.length;
    result->head_issues = ex->head_issues;
    result->head_issue_count = ex->head_issue_count;
    result->uncrawlable_links = ex->uncrawlables;
    result->uncrawlable_link_count = ex->uncrawlable_count;
    result->form_issues = ex->form_issues;
    result->form_issue_count = ex->form_issue_count;
    result->images = ex->images;
    result->image_count = ex->image_count;
    result->content_area_word_count = ex->stats.content_area_word_count;
    result->content_area_simhash = tessel_textstats_content_fingerprint(&ex->stats);
}

int32_t tessel_extract(tessel_extractor_t *ex, const uint8_t *bytes, size_t length,
                       tessel_result_t *result)
{
    if (ex == NULL || result == NULL || (bytes == NULL && length != 0)) {
        return TESSEL_ERROR_ARGUMENT;
    }
    /* Must come before the size check, which already adds an issue that a later reset would wipe
       out. */
    reset(ex);
    /* A large document is only reported; it is still read in full. */
    if (length > TESSEL_LARGE_DOCUMENT_BYTES) {
        add_head_issue(ex, TESSEL_HEAD_DOCUMENT_TOO_LARGE, LXB_TAG__UNDEF);
    }

    lxb_html_tokenizer_t *tkz = ex->tokenizer;
    /* Drops whatever the previous page left in the tokenizer, including a page that ended in an
       error, before a new one begins. */
    lxb_html_tokenizer_clean(tkz);
    lexbor_mraw_clean(ex->attr_values);
    if (lxb_html_tokenizer_begin(tkz) != LXB_STATUS_OK) {
        return TESSEL_ERROR_BEGIN;
    }
    if (!ex->ids_resolved) {
        config_resolve_ids(ex);
    }
    /* Set on every run, because a new configuration frees the arrays these pointers led to. The
       index is built only after all the fields are in place. */
    ex->rules.excluded_elements = ex->excluded_ids;
    ex->rules.excluded_count = ex->excluded_names.count;
    ex->rules.patterns = ex->patterns.names;
    ex->rules.pattern_lengths = ex->patterns.lengths;
    ex->rules.pattern_count = ex->patterns.count;
    tessel_content_rules_index(&ex->rules);

    /* An empty document skips this step and goes straight to the end, which yields a result with
       missing head and body. On failure the result is left unwritten. */
    if (length > 0 && lxb_html_tokenizer_chunk(tkz, bytes, length) != LXB_STATUS_OK) {
        lxb_html_tokenizer_end(tkz);
        return TESSEL_ERROR_INPUT;
    }
    if (lxb_html_tokenizer_end(tkz) != LXB_STATUS_OK) {
        return TESSEL_ERROR_END;
    }

    /* Text still waiting in the batches must be counted before fill_result reads the totals and
       computes the fingerprints. */
    text_batch_count(ex, &ex->content_text);
    text_batch_count(ex, &ex->outside_text);
    /* Whether a head or body is missing is known only now. These issues must be added before
       fill_result copies the array's address and count. */
    if (ex->head_count == 0) {
        add_head_issue(ex, TESSEL_HEAD_HEAD_MISSING, LXB_TAG__UNDEF);
    }
    if (ex->body_count == 0) {
        add_head_issue(ex, TESSEL_HEAD_BODY_MISSING, LXB_TAG__UNDEF);
    }
    fill_result(ex, result);
    return TESSEL_OK;
}
