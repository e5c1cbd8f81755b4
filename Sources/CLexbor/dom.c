#include "CLexbor/tessel_dom.h"

#include <stdbool.h>
#include <string.h>

#include <lexbor/core/base.h>
#include <lexbor/core/lexbor.h>
#include <lexbor/core/str.h>
#include <lexbor/css/css.h>
#include <lexbor/dom/dom.h>
#include <lexbor/html/html.h>
#include <lexbor/html/serialize.h>
#include <lexbor/selectors/selectors.h>
#include <lexbor/tag/const.h>

#include "buffer.h"

static const uint32_t dom_arena_initial_capacity = 4096;

typedef struct dom_rule {
    char *name;
    char *attribute;
    size_t attribute_length;
    lxb_css_selector_list_t *list; /* NULL when the selector did not parse */
    tessel_dom_extract_mode_t mode;
    uint32_t limit;
    tessel_str_t *values; /* room for `limit` slots */
    uint8_t invalid;
} dom_rule_t;

struct tessel_dom_extractor {
    lxb_css_parser_t *parser;
    lxb_css_memory_t *memory; /* holds every selector list of the current rule set */
    lxb_selectors_t *selectors;
    dom_rule_t *rules;
    tessel_dom_item_t *items;
    uint32_t rule_count;
    tessel_bytes_t arena;
    uint64_t documents_built;
};

/* ---- Handle and rules ---- */

static char *copy_text(const char *text, size_t *length)
{
    size_t size = text != NULL ? strlen(text) : 0;
    char *copy = lexbor_malloc(size + 1);
    if (copy == NULL) {
        return NULL;
    }
    if (size != 0) {
        memcpy(copy, text, size);
    }
    copy[size] = '\0';
    if (length != NULL) {
        *length = size;
    }
    return copy;
}

static void drop_rules(tessel_dom_extractor_t *handle)
{
    if (handle->rules != NULL) {
        for (uint32_t i = 0; i < handle->rule_count; i++) {
            dom_rule_t *rule = &handle->rules[i];
            lexbor_free(rule->name);
            lexbor_free(rule->attribute);
            lexbor_free(rule->values);
        }
        lexbor_free(handle->rules);
    }
    lexbor_free(handle->items);
    handle->rules = NULL;
    handle->items = NULL;
    handle->rule_count = 0;
}

static void drop_parser(tessel_dom_extractor_t *handle)
{
    if (handle->parser != NULL) {
        lxb_css_parser_destroy(handle->parser, true);
        handle->parser = NULL;
    }
    /* The selector lists live here; the rules that pointed into it are gone already. */
    if (handle->memory != NULL) {
        lxb_css_memory_destroy(handle->memory, true);
        handle->memory = NULL;
    }
}

tessel_dom_extractor_t *tessel_dom_extractor_new(void)
{
    tessel_dom_extractor_t *handle = lexbor_calloc(1, sizeof(tessel_dom_extractor_t));
    if (handle == NULL) {
        return NULL;
    }
    handle->selectors = lxb_selectors_create();
    if (handle->selectors == NULL || lxb_selectors_init(handle->selectors) != LXB_STATUS_OK) {
        if (handle->selectors != NULL) {
            lxb_selectors_destroy(handle->selectors, true);
        }
        lexbor_free(handle);
        return NULL;
    }
    /* An element that several selectors of one list match is reported once, so a rule
     * like "h1, .title" does not count the same heading twice. */
    lxb_selectors_opt_set(handle->selectors, LXB_SELECTORS_OPT_MATCH_FIRST);
    return handle;
}

void tessel_dom_extractor_free(tessel_dom_extractor_t *handle)
{
    if (handle == NULL) {
        return;
    }
    drop_rules(handle);
    drop_parser(handle);
    lxb_selectors_destroy(handle->selectors, true);
    tessel_bytes_release(&handle->arena);
    lexbor_free(handle);
}

static lxb_css_selector_list_t *parse_selector(lxb_css_parser_t *parser, const char *selector)
{
    const char *text = selector != NULL ? selector : "";
    lxb_css_selector_list_t *list =
        lxb_css_selectors_parse(parser, (const lxb_char_t *) text, strlen(text));
    if (list == NULL || lxb_css_parser_status(parser) != LXB_STATUS_OK) {
        return NULL;
    }
    /* The parser drops the broken members of a list and logs them; a list with any broken
     * member counts as unparsable, as a browser's querySelectorAll would reject it. What a
     * rejected list took stays in the rule set's memory until the rules change. */
    if (parser->log != NULL && lxb_css_log_length(parser->log) != 0) {
        return NULL;
    }
    return list;
}

int32_t tessel_dom_set_rules(tessel_dom_extractor_t *handle, const tessel_dom_rule_t *rules,
                             uint32_t count)
{
    if (handle == NULL) {
        return TESSEL_ERROR_ARGUMENT;
    }
    drop_rules(handle);
    drop_parser(handle);

    handle->parser = lxb_css_parser_create();
    if (handle->parser == NULL) {
        return TESSEL_DOM_ERROR_CSS_PARSER;
    }
    if (lxb_css_parser_init(handle->parser, NULL) != LXB_STATUS_OK) {
        drop_parser(handle);
        return TESSEL_DOM_ERROR_CSS_PARSER;
    }
    /* One memory for all lists of the rule set, freed in one piece on the next change. */
    handle->memory = lxb_css_memory_create();
    if (handle->memory == NULL || lxb_css_memory_init(handle->memory, 128) != LXB_STATUS_OK) {
        drop_parser(handle);
        return TESSEL_DOM_ERROR_CSS_PARSER;
    }
    lxb_css_parser_memory_set(handle->parser, handle->memory);
    if (count == 0 || rules == NULL) {
        return TESSEL_OK;
    }

    handle->rules = lexbor_calloc(count, sizeof(dom_rule_t));
    handle->items = lexbor_calloc(count, sizeof(tessel_dom_item_t));
    if (handle->rules == NULL || handle->items == NULL) {
        drop_rules(handle);
        return TESSEL_DOM_ERROR_MEMORY;
    }
    for (uint32_t i = 0; i < count; i++) {
        const tessel_dom_rule_t *input = &rules[i];
        dom_rule_t *rule = &handle->rules[i];
        /* Counted before the copies, so a failure below frees what this rule got. */
        handle->rule_count = i + 1;
        rule->mode = input->mode;
        rule->limit = input->max_matches == 0 ? 1 : input->max_matches;
        if (rule->limit > TESSEL_DOM_MAX_VALUES) {
            rule->limit = TESSEL_DOM_MAX_VALUES;
        }
        rule->name = copy_text(input->name, NULL);
        if (input->attribute != NULL) {
            rule->attribute = copy_text(input->attribute, &rule->attribute_length);
        }
        rule->values = lexbor_malloc((size_t) rule->limit * sizeof(tessel_str_t));
        if (rule->name == NULL || (input->attribute != NULL && rule->attribute == NULL)
            || rule->values == NULL) {
            drop_rules(handle);
            return TESSEL_DOM_ERROR_MEMORY;
        }
        rule->list = parse_selector(handle->parser, input->selector);
        rule->invalid = rule->list == NULL ? 1 : 0;
        if (handle->parser->log != NULL) {
            lxb_css_log_clean(handle->parser->log);
        }
        lxb_css_parser_clean(handle->parser);
    }
    return TESSEL_OK;
}

/* ---- Values ---- */

static bool arena_append(tessel_bytes_t *arena, const uint8_t *bytes, size_t length)
{
    return tessel_bytes_append(arena, bytes, length, dom_arena_initial_capacity);
}


static bool is_unentered(uintptr_t tag)
{
    return tag == LXB_TAG_NOSCRIPT || tag == LXB_TAG_SCRIPT || tag == LXB_TAG_STYLE
           || tag == LXB_TAG_TEMPLATE;
}

static bool is_block(uintptr_t tag)
{
    switch (tag) {
    case LXB_TAG_ADDRESS: case LXB_TAG_ARTICLE: case LXB_TAG_ASIDE: case LXB_TAG_BLOCKQUOTE:
    case LXB_TAG_BR: case LXB_TAG_CAPTION: case LXB_TAG_DD: case LXB_TAG_DETAILS:
    case LXB_TAG_DIALOG: case LXB_TAG_DIV: case LXB_TAG_DL: case LXB_TAG_DT:
    case LXB_TAG_FIELDSET: case LXB_TAG_FIGCAPTION: case LXB_TAG_FIGURE: case LXB_TAG_FOOTER:
    case LXB_TAG_FORM: case LXB_TAG_H1: case LXB_TAG_H2: case LXB_TAG_H3: case LXB_TAG_H4:
    case LXB_TAG_H5: case LXB_TAG_H6: case LXB_TAG_HEADER: case LXB_TAG_HGROUP:
    case LXB_TAG_HR: case LXB_TAG_LI: case LXB_TAG_MAIN: case LXB_TAG_NAV: case LXB_TAG_OL:
    case LXB_TAG_OPTION: case LXB_TAG_P: case LXB_TAG_PRE: case LXB_TAG_SECTION:
    case LXB_TAG_SUMMARY: case LXB_TAG_TABLE: case LXB_TAG_TBODY: case LXB_TAG_TD:
    case LXB_TAG_TFOOT: case LXB_TAG_TH: case LXB_TAG_THEAD: case LXB_TAG_TR: case LXB_TAG_UL:
        return true;
    default:
        return false;
    }
}

typedef struct text_writer {
    tessel_bytes_t *arena;
    bool written; /* some text has been written */
    bool pending; /* a space is due before the next text */
} text_writer_t;

/* Appends one text node with whitespace collapsed. When the arena cannot grow, the node
 * is left out entirely: what it had appended is taken back and the state restored. */
static void write_text(text_writer_t *writer, const uint8_t *data, size_t length)
{
    tessel_bytes_t *arena = writer->arena;
    uint32_t saved_length = arena->length;
    bool saved_written = writer->written;
    bool saved_pending = writer->pending;
    size_t i = 0;
    while (i < length) {
        if (tessel_is_space(data[i])) {
            if (writer->written) {
                writer->pending = true;
            }
            i++;
            continue;
        }
        size_t run = i;
        while (run < length && !tessel_is_space(data[run])) {
            run++;
        }
        if (writer->pending) {
            static const uint8_t space = ' ';
            if (!arena_append(arena, &space, 1)) {
                goto failed;
            }
            writer->pending = false;
        }
        if (!arena_append(arena, data + i, run - i)) {
            goto failed;
        }
        writer->written = true;
        i = run;
    }
    return;

failed:
    arena->length = saved_length;
    writer->written = saved_written;
    writer->pending = saved_pending;
}

static void block_boundary(text_writer_t *writer, uintptr_t tag)
{
    if (writer->written && is_block(tag)) {
        writer->pending = true;
    }
}

/* The rendered-text approximation of the element's descendants. */
static tessel_str_t inner_text(tessel_bytes_t *arena, lxb_dom_node_t *element)
{
    tessel_str_t slot = {0, 0};
    uint32_t start = arena->length;
    text_writer_t writer = {arena, false, false};

    lxb_dom_node_t *node = element->first_child;
    while (node != NULL) {
        bool descend = false;
        if (node->type == LXB_DOM_NODE_TYPE_TEXT) {
            lxb_dom_character_data_t *text = lxb_dom_interface_character_data(node);
            write_text(&writer, text->data.data, text->data.length);
        } else if (node->type == LXB_DOM_NODE_TYPE_ELEMENT) {
            block_boundary(&writer, node->local_name);
            if (is_unentered(node->local_name) || node->first_child == NULL) {
                block_boundary(&writer, node->local_name);
            } else {
                descend = true;
            }
        }
        if (descend) {
            node = node->first_child;
            continue;
        }
        /* Leave finished elements upwards until a next sibling exists. */
        while (node != element && node->next == NULL) {
            node = node->parent;
            if (node == NULL || node == element) {
                node = NULL;
                break;
            }
            block_boundary(&writer, node->local_name);
        }
        if (node == NULL || node == element) {
            break;
        }
        node = node->next;
    }
    if (arena->length > start) {
        slot.offset = start;
        slot.length = arena->length - start;
    }
    return slot;
}

static tessel_str_t outer_html(tessel_bytes_t *arena, lxb_dom_node_t *node)
{
    tessel_str_t slot = {0, 0};
    lexbor_str_t markup = {0};
    if (lxb_html_serialize_tree_str(node, &markup) == LXB_STATUS_OK && markup.data != NULL) {
        slot = tessel_arena_store_raw(arena, markup.data, markup.length);
    }
    if (markup.data != NULL) {
        lexbor_str_destroy(&markup, node->owner_document->text, false);
    }
    return slot;
}

static tessel_str_t attribute_value(tessel_bytes_t *arena, const dom_rule_t *rule,
                                    lxb_dom_node_t *node)
{
    tessel_str_t slot = {0, 0};
    if (rule->attribute == NULL || rule->attribute_length == 0) {
        return slot;
    }
    size_t length = 0;
    const lxb_char_t *value = lxb_dom_element_get_attribute(
        lxb_dom_interface_element(node), (const lxb_char_t *) rule->attribute,
        rule->attribute_length, &length);
    if (value == NULL) {
        return slot;
    }
    return tessel_arena_store_raw(arena, value, length);
}

typedef struct match_context {
    tessel_dom_extractor_t *handle;
    const dom_rule_t *rule;
    tessel_dom_item_t *item;
} match_context_t;

static lxb_status_t on_match(lxb_dom_node_t *node, lxb_css_selector_specificity_t specificity,
                             void *context)
{
    (void) specificity;
    match_context_t *match = context;
    if (node->type != LXB_DOM_NODE_TYPE_ELEMENT) {
        return LXB_STATUS_OK;
    }
    tessel_dom_item_t *item = match->item;
    if (item->match_count < UINT32_MAX) {
        item->match_count++;
    }
    const dom_rule_t *rule = match->rule;
    if (rule->mode == TESSEL_DOM_MODE_MATCH_COUNT || item->value_count >= rule->limit) {
        return LXB_STATUS_OK;
    }
    tessel_bytes_t *arena = &match->handle->arena;
    tessel_str_t slot = {0, 0};
    switch (rule->mode) {
    case TESSEL_DOM_MODE_OUTER_HTML:
        slot = outer_html(arena, node);
        break;
    case TESSEL_DOM_MODE_ATTRIBUTE:
        slot = attribute_value(arena, rule, node);
        break;
    case TESSEL_DOM_MODE_INNER_TEXT:
        slot = inner_text(arena, node);
        break;
    default:
        break;
    }
    rule->values[item->value_count++] = slot;
    return LXB_STATUS_OK;
}

/* ---- Bounded tree building ---- */

/* The tree builder walks its stack of open elements for most start and end tags (the scope
 * checks of the HTML parsing algorithm), so a page of 200,000 nested elements costs quadratic
 * time, and every recursive walk over the result a deep stack. Browsers stop nesting too (Blink
 * at 512 levels, Gecko at 200): a start tag that would open an element deeper than this is
 * dropped, and its text and void elements land in the deepest element still open. */
#define TESSEL_DOM_MAX_DEPTH 256u

typedef struct depth_guard {
    lxb_html_tokenizer_token_f tree_callback;
    void *tree_context;
    lxb_html_tree_t *tree;
} depth_guard_t;

static bool is_void_element(lxb_tag_id_t tag)
{
    switch (tag) {
    case LXB_TAG_AREA: case LXB_TAG_BASE: case LXB_TAG_BASEFONT: case LXB_TAG_BGSOUND:
    case LXB_TAG_BR: case LXB_TAG_COL: case LXB_TAG_EMBED: case LXB_TAG_FRAME: case LXB_TAG_HR:
    case LXB_TAG_IMG: case LXB_TAG_INPUT: case LXB_TAG_KEYGEN: case LXB_TAG_LINK:
    case LXB_TAG_META: case LXB_TAG_PARAM: case LXB_TAG_SOURCE: case LXB_TAG_TRACK:
    case LXB_TAG_WBR:
        return true;
    default:
        return false;
    }
}

/* Parse errors nobody reads. lexbor keeps each one in an array that grows by a fixed step, so a
 * page of 200,000 stray end tags would cost quadratic copying; the lists are emptied long
 * before that. */
#define TESSEL_DOM_MAX_KEPT_ERRORS 1024u

static lxb_html_token_t *guard_token(lxb_html_tokenizer_t *tkz, lxb_html_token_t *token, void *context)
{
    depth_guard_t *guard = context;
    if (lexbor_array_obj_length(guard->tree->parse_errors) >= TESSEL_DOM_MAX_KEPT_ERRORS) {
        lexbor_array_obj_clean(guard->tree->parse_errors);
    }
    if (tkz->parse_errors != NULL && lexbor_array_obj_length(tkz->parse_errors) >= TESSEL_DOM_MAX_KEPT_ERRORS) {
        lexbor_array_obj_clean(tkz->parse_errors);
    }
    if ((token->type & LXB_HTML_TOKEN_TYPE_CLOSE) == 0 && token->tag_id >= LXB_TAG__BEGIN
        && !is_void_element(token->tag_id)
        && lexbor_array_length(guard->tree->open_elements) >= TESSEL_DOM_MAX_DEPTH) {
        return token; /* handled: the tokenizer goes on with the next one */
    }
    return guard->tree_callback(tkz, token, guard->tree_context);
}

/* Parses `bytes` into `document` with the depth bound. */
static lxb_status_t parse_bounded(lxb_html_document_t *document, const lxb_char_t *bytes, size_t length)
{
    lxb_status_t status = lxb_html_document_parse_chunk_begin(document);
    if (status != LXB_STATUS_OK) {
        return status;
    }
    lxb_html_parser_t *parser = document->dom_document.parser;
    lxb_html_tokenizer_t *tokenizer = parser->tkz;
    depth_guard_t guard = {tokenizer->callback_token_done, tokenizer->callback_token_ctx, parser->tree};
    lxb_html_tokenizer_callback_token_done_set(tokenizer, guard_token, &guard);
    status = lxb_html_document_parse_chunk(document, bytes, length);
    lxb_status_t end = lxb_html_document_parse_chunk_end(document);
    /* The guard lives on this stack frame only. */
    lxb_html_tokenizer_callback_token_done_set(tokenizer, guard.tree_callback, guard.tree_context);
    return status != LXB_STATUS_OK ? status : end;
}

/* ---- Extraction ---- */

int32_t tessel_dom_extract(tessel_dom_extractor_t *handle, const uint8_t *bytes, size_t length,
                           tessel_dom_result_t *result)
{
    if (handle == NULL || result == NULL) {
        return TESSEL_ERROR_ARGUMENT;
    }
    if (handle->rule_count == 0) {
        return TESSEL_OK;
    }
    handle->arena.length = 0;

    lxb_html_document_t *document = lxb_html_document_create();
    if (document == NULL) {
        return TESSEL_DOM_ERROR_DOCUMENT;
    }
    static const lxb_char_t empty[1] = {0};
    if (parse_bounded(document, bytes != NULL ? bytes : empty, bytes != NULL ? length : 0) != LXB_STATUS_OK) {
        lxb_html_document_destroy(document);
        return TESSEL_DOM_ERROR_PARSE;
    }

    lxb_dom_node_t *root = lxb_dom_interface_node(document);
    for (uint32_t i = 0; i < handle->rule_count; i++) {
        dom_rule_t *rule = &handle->rules[i];
        tessel_dom_item_t *item = &handle->items[i];
        item->match_count = 0;
        item->value_count = 0;
        item->values = rule->values;
        item->invalid_selector = rule->invalid;
        if (rule->list == NULL) {
            continue;
        }
        match_context_t context = {handle, rule, item};
        /* A failure inside the engine keeps the matches found so far. */
        (void) lxb_selectors_find(handle->selectors, root, rule->list, on_match, &context);
        lxb_selectors_clean(handle->selectors);
    }

    lxb_html_document_destroy(document);
    handle->documents_built++;
    result->items = handle->items;
    result->item_count = handle->rule_count;
    return TESSEL_OK;
}

const uint8_t *tessel_dom_extractor_text(const tessel_dom_extractor_t *handle)
{
    return handle != NULL ? handle->arena.data : NULL;
}

uint64_t tessel_dom_extractor_documents_built(const tessel_dom_extractor_t *handle)
{
    return handle != NULL ? handle->documents_built : 0;
}
