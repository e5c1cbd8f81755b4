#include "TesselParse/PaginationAudit.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>

namespace tessel::parse {

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// The crawl's pages as dense numbers: each distinct address once, with the input that
// holds it (the later one for repeated addresses) and the number of its next page.
// Addresses are found through an open-addressing table of (hash tag, number) slots, which
// keeps a crawl of a million rows to about one cache miss per look-up.
struct PageGraph {
    std::vector<std::string_view> url;
    std::vector<const PaginationPageInput*> input;
    std::vector<std::uint32_t> next;  // none when there is no next link or it leaves the crawl

    explicit PageGraph(size_t expected) {
        size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots_.assign(capacity, 0);
        url.reserve(expected);
        input.reserve(expected);
    }

    // Answers the address's number.
    std::uint32_t add(std::string_view address, const PaginationPageInput& page) {
        const std::uint64_t hash = std::hash<std::string_view>{}(address);
        const size_t slot = findSlot(address, hash);
        if (slots_[slot] != 0) {
            const std::uint32_t existing = idIn(slots_[slot]);
            input[existing] = &page;
            return existing;
        }
        const auto id = static_cast<std::uint32_t>(url.size());
        url.push_back(address);
        input.push_back(&page);
        slots_[slot] = (tagOf(hash) << 32) | (std::uint64_t{id} + 1);
        if (url.size() * 2 > slots_.size()) grow();
        return id;
    }

    std::uint32_t idOf(std::string_view address) const {
        const size_t slot = findSlot(address, std::hash<std::string_view>{}(address));
        return slots_[slot] == 0 ? none : idIn(slots_[slot]);
    }

    const PaginationPageInput* find(std::string_view address) const {
        const std::uint32_t id = idOf(address);
        return id == none ? nullptr : input[id];
    }

    void linkNextPages() {
        next.assign(url.size(), none);
        for (size_t id = 0; id < url.size(); ++id) {
            if (input[id]->next) next[id] = idOf(*input[id]->next);
        }
    }

private:
    static std::uint64_t tagOf(std::uint64_t hash) { return (hash >> 32) | 1; }
    static std::uint32_t idIn(std::uint64_t slot) { return static_cast<std::uint32_t>(slot & 0xFFFFFFFFu) - 1; }

    // The slot holding the address, or the empty slot where it belongs.
    size_t findSlot(std::string_view address, std::uint64_t hash) const {
        const size_t mask = slots_.size() - 1;
        const std::uint64_t tag = tagOf(hash);
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t entry = slots_[slot];
            if (entry == 0) return slot;
            if ((entry >> 32) == tag && url[idIn(entry)] == address) return slot;
        }
    }

    void grow() {
        std::vector<std::uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (std::uint32_t id = 0; id < url.size(); ++id) {
            const std::uint64_t hash = std::hash<std::string_view>{}(url[id]);
            size_t slot = hash & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = (tagOf(hash) << 32) | (std::uint64_t{id} + 1);
        }
    }

    std::vector<std::uint64_t> slots_;  // 0 = empty, else tag << 32 | (id + 1)
};

// The loop search walks from every address in ascending order, with one visited set for
// all walks, and reports a cycle from the point where the first walk entering it entered.
// That walk is the one from the smallest address whose next links lead into the cycle:
// walks from smaller addresses never touch a page that leads there. So instead of sorting
// all addresses, find each page's cycle in one pass, keep the smallest address leading into
// each cycle, and sort only the cycles.
std::vector<PaginationFinding> findLoops(const PageGraph& graph) {
    const size_t count = graph.url.size();
    enum : std::uint8_t { unseen, onStack, done };
    std::vector<std::uint8_t> state(count, unseen);
    std::vector<std::uint32_t> cycleOf(count, none);  // the cycle a page's next links lead into
    std::vector<bool> onCycle(count, false);
    std::vector<std::uint32_t> cycleSize;
    std::vector<std::uint32_t> stack;

    for (std::uint32_t startId = 0; startId < count; ++startId) {
        if (state[startId] != unseen) continue;
        stack.clear();
        std::uint32_t current = startId;
        while (current != none && state[current] == unseen) {
            state[current] = onStack;
            stack.push_back(current);
            current = graph.next[current];
        }
        std::uint32_t reached = none;
        if (current != none && state[current] == onStack) {
            // A new cycle: the walk from `current` back to itself.
            reached = static_cast<std::uint32_t>(cycleSize.size());
            std::uint32_t size = 0;
            std::uint32_t member = current;
            do {
                cycleOf[member] = reached;
                onCycle[member] = true;
                ++size;
                member = graph.next[member];
            } while (member != current);
            cycleSize.push_back(size);
        } else if (current != none) {
            reached = cycleOf[current];
        }
        for (std::uint32_t id : stack) {
            state[id] = done;
            if (cycleOf[id] == none) cycleOf[id] = reached;
        }
    }

    // Cycles of one page are a self-reference, not a loop.
    std::vector<std::uint32_t> firstStart(cycleSize.size(), none);
    for (std::uint32_t id = 0; id < count; ++id) {
        const std::uint32_t cycle = cycleOf[id];
        if (cycle == none || cycleSize[cycle] < 2) continue;
        if (firstStart[cycle] == none || graph.url[id] < graph.url[firstStart[cycle]]) firstStart[cycle] = id;
    }
    std::vector<std::uint32_t> starts;
    for (std::uint32_t start : firstStart) {
        if (start != none) starts.push_back(start);
    }
    std::sort(starts.begin(), starts.end(),
              [&](std::uint32_t a, std::uint32_t b) { return graph.url[a] < graph.url[b]; });

    std::vector<PaginationFinding> findings;
    for (std::uint32_t start : starts) {
        std::uint32_t entry = start;
        while (!onCycle[entry]) entry = graph.next[entry];
        std::uint32_t member = entry;
        do {
            findings.push_back({std::string(graph.url[member]), PaginationFindingKind::paginationLoop, std::nullopt});
            member = graph.next[member];
        } while (member != entry);
    }
    return findings;
}

template <class Map>
std::vector<PaginationFinding> detectLoopsIn(const Map& byURL) {
    PageGraph graph(byURL.size());
    for (const auto& [url, page] : byURL) graph.add(url, page);
    graph.linkNextPages();
    return findLoops(graph);
}

}  // namespace

std::vector<PaginationFinding> PaginationAudit::evaluate(const std::vector<PaginationPageInput>& pages) {
    PageGraph graph(pages.size());
    std::vector<std::uint32_t> idOfRow(pages.size());
    for (size_t row = 0; row < pages.size(); ++row) idOfRow[row] = graph.add(pages[row].url, pages[row]);
    // Next links are resolved while the rows are checked, so each address is looked up once.
    graph.next.assign(graph.url.size(), none);

    std::vector<PaginationFinding> findings;
    for (size_t row = 0; row < pages.size(); ++row) {
        const PaginationPageInput& page = pages[row];
        if (!page.next && !page.prev) continue;
        if (page.noindex) findings.push_back({page.url, PaginationFindingKind::noindexedPaginationPage, std::nullopt});

        if (page.prev) {
            const std::string& prev = *page.prev;
            if (prev == page.url) {
                findings.push_back({page.url, PaginationFindingKind::selfReference, prev});
            } else if (const PaginationPageInput* target = graph.find(prev); target && target->status != 200) {
                findings.push_back({page.url, PaginationFindingKind::nonTwoHundredTarget, prev});
            }
        }

        if (page.next) {
            const std::string& next = *page.next;
            if (next == page.url) {
                findings.push_back({page.url, PaginationFindingKind::selfReference, next});
                if (graph.input[idOfRow[row]] == &page) graph.next[idOfRow[row]] = idOfRow[row];
                continue;
            }
            const std::uint32_t targetId = graph.idOf(next);
            const std::uint32_t pageId = idOfRow[row];
            if (graph.input[pageId] == &page) graph.next[pageId] = targetId;
            if (targetId == none) {
                findings.push_back({page.url, PaginationFindingKind::nextOnLastPage, next});
                continue;
            }
            const PaginationPageInput* target = graph.input[targetId];
            if (target->status != 200) findings.push_back({page.url, PaginationFindingKind::nonTwoHundredTarget, next});
            if (!target->prev) {
                findings.push_back({page.url, PaginationFindingKind::missingBackReference, next});
            } else if (*target->prev != page.url) {
                findings.push_back({page.url, PaginationFindingKind::sequenceError, next});
            }
        }
    }

    auto loops = findLoops(graph);
    findings.insert(findings.end(), std::make_move_iterator(loops.begin()), std::make_move_iterator(loops.end()));
    return findings;
}

std::vector<PaginationFinding> PaginationAudit::detectLoops(const std::map<std::string, PaginationPageInput>& byURL) {
    return detectLoopsIn(byURL);
}

std::vector<PaginationFinding> PaginationAudit::detectLoops(
    const std::unordered_map<std::string, PaginationPageInput>& byURL) {
    return detectLoopsIn(byURL);
}

}  // namespace tessel::parse
