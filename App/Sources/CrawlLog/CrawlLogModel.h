// CrawlLogModel: the live log of the crawl a window runs. One line per fetch, newest last, with
// a problem class per line; at most the newest 1000 lines, in memory only.
//
// Thread: the GUI thread only. Engine records reach `append` through the live crawl source,
// which hops to the GUI thread once per record; nothing here locks or blocks.
//
// Observers: every change of the kept lines is announced before and after it happens, so an
// item model over the log can keep its row bookkeeping exact: `start()` is one reset, a full
// log drops its oldest line as one removal, and every append is one insertion at the end.
// `entriesChanged` follows each of these changes. `nextIDChanged` is emitted only when the
// number really changes.
//
// Memory: the lines live in a ring of 1000 slots reserved once, so an append at the cap
// overwrites the slot of the dropped line and allocates nothing beyond the new line's texts.
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <TesselEngine/CrawlProgress.h>
#include <TesselStore/URLTypes.h>

namespace pelmora {

class CrawlLogModel : public QObject {
    Q_OBJECT

public:
    // Lines kept at most.
    static constexpr std::size_t capacity = 1000;

    // The problem class of one line. `status`, `slow` and `large` carry the status code, the
    // response time in milliseconds and the body size in bytes; two of them are equal only when
    // their numbers are.
    class Problem {
    public:
        enum class Kind : std::uint8_t {
            none, status, slow, large, timeout, connectionFailed, tooManyBytes, cancelled, other, renderFailed
        };

        constexpr Problem() = default;
        static constexpr Problem none() { return Problem(Kind::none, 0); }
        static constexpr Problem status(std::int16_t code) { return Problem(Kind::status, code); }
        static constexpr Problem slow(std::uint32_t milliseconds) { return Problem(Kind::slow, milliseconds); }
        static constexpr Problem large(std::int32_t bytes) { return Problem(Kind::large, bytes); }
        static constexpr Problem timeout() { return Problem(Kind::timeout, 0); }
        static constexpr Problem connectionFailed() { return Problem(Kind::connectionFailed, 0); }
        static constexpr Problem tooManyBytes() { return Problem(Kind::tooManyBytes, 0); }
        static constexpr Problem cancelled() { return Problem(Kind::cancelled, 0); }
        static constexpr Problem other() { return Problem(Kind::other, 0); }
        static constexpr Problem renderFailed() { return Problem(Kind::renderFailed, 0); }

        constexpr Kind kind() const noexcept { return kind_; }
        // The carried number of `status`, `slow` and `large`; 0 for every other kind.
        constexpr std::int64_t value() const noexcept { return value_; }
        constexpr bool isProblem() const noexcept { return kind_ != Kind::none; }

        // The German text of the problem column: "Status 404", "Langsam (500 ms)",
        // "Gross (5 MB)", "Zeitüberschreitung", ...; empty for `none`.
        std::string label() const;

        friend constexpr bool operator==(const Problem&, const Problem&) = default;

    private:
        constexpr Problem(Kind kind, std::int64_t value) : kind_(kind), value_(value) {}

        Kind kind_ = Kind::none;
        std::int64_t value_ = 0;
    };

    // One kept line. `failureKind` is absent for a fetch without a transport failure (a
    // record's FetchFailure::none is stored as absent).
    struct Entry {
        std::int64_t id = 0;
        std::string host;
        std::string path;
        std::int16_t statusCode = 0;
        std::uint32_t responseTimeMS = 0;
        std::int32_t contentLength = 0;
        std::uint32_t crawledAt = 0;  // seconds since 1970-01-01 UTC
        std::optional<tessel::store::FetchFailure> failureKind;
        Problem problem;
        // The engine's German reason when the crawl did something unusual with this fetch
        // (a transport error's text, a redirect chain ended, a crawl delay capped); usually empty.
        std::string note;
        std::uint16_t port = 0;  // the address's explicit port, 0 for none

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit CrawlLogModel(QObject* parent = nullptr);

    // ---- the kept lines, oldest first ----

    std::size_t count() const noexcept { return size_; }
    bool isEmpty() const noexcept { return size_ == 0; }
    // The line at a position, 0 = oldest; `index` must be below count().
    const Entry& at(std::size_t index) const noexcept { return slots_[(head_ + index) % capacity]; }
    // The line with an id, or null when it is not kept. Ids are consecutive, so this is O(1).
    const Entry* entryWithID(std::int64_t id) const noexcept;
    // A copy of all kept lines, oldest first.
    std::vector<Entry> entries() const;

    // The id the next appended line receives: 0 after creation and after start().
    std::int64_t nextID() const noexcept { return nextID_; }

    // Lines whose problem is not `none`, counted afresh by one pass over the kept lines.
    int problemCount() const noexcept;

    // ---- changes ----

    // Begins a new log: no lines, ids restart at 0.
    void start();
    // Adds the line of one engine record at the end, dropping the oldest line of a full log.
    // Takes the record by value so its texts move into the log.
    void append(tessel::engine::CrawlLogEntry record);

    // The problem class of a record; the first matching rule wins: a transport failure (none
    // counts as absent) by its kind; status 0 or ≥ 400; a page that was to be rendered and was
    // not; response time ≥ 300 ms; body size ≥ 1,048,576 bytes (a negative size never counts);
    // otherwise none.
    static Problem problem(const tessel::engine::CrawlLogEntry& record) noexcept;

signals:
    void aboutToClear();
    void cleared();
    void oldestAboutToBeRemoved(int count);
    void oldestRemoved(int count);
    void aboutToAppend();
    void appended();
    // After each of the three changes above.
    void entriesChanged();
    void nextIDChanged(qint64 nextID);

private:
    std::vector<Entry> slots_;  // capacity slots once the log has been full; grows until then
    std::size_t head_ = 0;      // slot of the oldest kept line
    std::size_t size_ = 0;
    std::int64_t nextID_ = 0;
};

}  // namespace pelmora
