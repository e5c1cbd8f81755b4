#include <CrawlLog/CrawlLogModel.h>

#include <utility>

#include <Common/ByteCountFormat.h>

namespace pelmora {

using tessel::store::FetchFailure;

// ---- Problem ----

std::string CrawlLogModel::Problem::label() const {
    switch (kind_) {
    case Kind::none: return {};
    case Kind::status: return "Status " + std::to_string(value_);
    case Kind::slow: return "Langsam (" + std::to_string(value_) + " ms)";
    case Kind::large: return "Gross (" + formatByteCount(value_) + ")";
    case Kind::timeout: return "Zeitüberschreitung";
    case Kind::connectionFailed: return "Verbindung fehlgeschlagen";
    case Kind::tooManyBytes: return "Antwort zu gross";
    case Kind::cancelled: return "Abgebrochen";
    // Not store::label(FetchFailure::other) ("Anderer Netzwerkfehler"): the log's column is
    // narrower and says only what kind of failure it was.
    case Kind::other: return "Netzwerkfehler";
    case Kind::renderFailed: return "Rendern fehlgeschlagen";
    }
    return {};
}

CrawlLogModel::Problem CrawlLogModel::problem(const tessel::engine::CrawlLogEntry& record) noexcept {
    // A failed fetch is classed by its failure alone, an error status hides slowness and size,
    // a slow response hides its size; redirects are no problem by themselves.
    if (record.failureKind) {
        switch (*record.failureKind) {
        case FetchFailure::none: break;
        case FetchFailure::timeout: return Problem::timeout();
        case FetchFailure::connectionFailed: return Problem::connectionFailed();
        case FetchFailure::tooManyBytes: return Problem::tooManyBytes();
        case FetchFailure::cancelled: return Problem::cancelled();
        case FetchFailure::other: return Problem::other();
        }
    }
    if (record.statusCode == 0 || record.statusCode >= 400) return Problem::status(record.statusCode);
    // Counted apart from slowness: an unrendered page is a wrong result, not a slow one.
    if (record.renderFailed) return Problem::renderFailed();
    if (record.responseTimeMS >= 300) return Problem::slow(record.responseTimeMS);
    if (record.contentLength >= 1'048'576) return Problem::large(record.contentLength);
    return Problem::none();
}

// ---- the log ----

CrawlLogModel::CrawlLogModel(QObject* parent) : QObject(parent) { slots_.reserve(capacity); }

const CrawlLogModel::Entry* CrawlLogModel::entryWithID(std::int64_t id) const noexcept {
    if (size_ == 0) return nullptr;
    const std::int64_t first = at(0).id;
    if (id < first || id - first >= static_cast<std::int64_t>(size_)) return nullptr;
    return &at(static_cast<std::size_t>(id - first));
}

std::vector<CrawlLogModel::Entry> CrawlLogModel::entries() const {
    std::vector<Entry> copy;
    copy.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) copy.push_back(at(i));
    return copy;
}

int CrawlLogModel::problemCount() const noexcept {
    int problems = 0;
    for (std::size_t i = 0; i < size_; ++i) problems += at(i).problem.isProblem() ? 1 : 0;
    return problems;
}

void CrawlLogModel::start() {
    emit aboutToClear();
    slots_.clear();  // keeps the reserved slots, frees the texts of the last run
    head_ = 0;
    size_ = 0;
    emit cleared();
    emit entriesChanged();
    if (nextID_ != 0) {
        nextID_ = 0;
        emit nextIDChanged(nextID_);
    }
}

void CrawlLogModel::append(tessel::engine::CrawlLogEntry record) {
    // The ring never holds more than `capacity` lines, so a full log drops exactly one.
    if (size_ >= capacity) {
        const int dropped = static_cast<int>(size_ - (capacity - 1));
        emit oldestAboutToBeRemoved(dropped);
        head_ = (head_ + static_cast<std::size_t>(dropped)) % capacity;
        size_ -= static_cast<std::size_t>(dropped);
        emit oldestRemoved(dropped);
        emit entriesChanged();
    }

    const Problem problem = CrawlLogModel::problem(record);
    std::optional<FetchFailure> failure = record.failureKind;
    if (failure == FetchFailure::none) failure.reset();
    Entry entry{nextID_,
                std::move(record.host),
                std::move(record.path),
                record.statusCode,
                record.responseTimeMS,
                record.contentLength,
                record.crawledAt,
                failure,
                problem,
                std::move(record.note),
                record.port};

    emit aboutToAppend();
    if (slots_.size() < capacity) {
        slots_.push_back(std::move(entry));  // within the reserved capacity
    } else {
        slots_[(head_ + size_) % capacity] = std::move(entry);
    }
    ++size_;
    ++nextID_;
    emit appended();
    emit entriesChanged();
    emit nextIDChanged(nextID_);
}

}  // namespace pelmora
