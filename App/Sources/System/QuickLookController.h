// QuickLookController: previews the selected address. It fetches the address afresh (nothing the
// crawl stored is reused), writes the body to a private temporary file named after the address
// and its content type, and shows that file as the only item of the controller's own preview
// window. Progress and outcome go to one German status line and the loading flag.
//
// GUI thread only. The fetch runs on a worker thread the controller owns and joins when it goes
// away; the result comes back queued to the controller. Two previews may overlap: both run to
// the end and the later write wins the preview file. There is no generation guard on purpose:
// every preview the user asked for ends with its own status line.
//
// The file's name comes from the fetched site's path and is outside input: it is cut down to one
// safe component (no decoding, no "." or "..", at most 255 bytes), and the file is never handed
// to the desktop's opener, since a kept extension such as ".desktop" or ".sh" could run code
// there. It is shown only in our own window, as an image, PDF pages or plain text.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class QuickLookWindow;

class QuickLookController : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t maxBodyBytes = 8'388'608;
    static constexpr int connectionsPerHost = 8;
    static constexpr double requestTimeoutSeconds = 20;
    // Longest file name the file systems in use take, in bytes.
    static constexpr std::size_t maxFileNameBytes = 255;

    // Without a transport, a URLSessionTransport with the default user agent, 8 connections per
    // host and a 20 s time-out, no authentication.
    explicit QuickLookController(std::shared_ptr<tessel::net::HTTPTransport> transport, QObject* parent = nullptr);
    // Joins running fetches; their results are dropped. Preview files stay where they are.
    ~QuickLookController() override;

    QuickLookController(const QuickLookController&) = delete;
    QuickLookController& operator=(const QuickLookController&) = delete;

    // The last status line for the user; none before the first preview.
    const std::optional<QString>& status() const noexcept { return status_; }
    // True from the start of a fetch to the end of its preview.
    bool isLoading() const noexcept { return isLoading_; }

    // Previews the address of row `id` of `store`. Returns at once; the outcome arrives through
    // `status`, `isLoading`, the preview window and finally `previewFinished`.
    void preview(tessel::store::URLID id, std::shared_ptr<const tessel::store::URLStore> store);

    // The file-name extension (without the dot) for a content type: parameters dropped, case and
    // surrounding blanks ignored, unknown or missing types give "txt".
    static std::string endung(const std::optional<std::string>& contentType);

    // The preview file's name for `url`: its last path component as it stands (never decoded)
    // when that is a safe name, else "seite"; an extension from `endung` only when the name has
    // none. A name that would pass maxFileNameBytes falls back to "seite" as well.
    static std::string fileName(const tessel::core::NormalizedURL& url, const std::optional<std::string>& contentType);

    // The file of the current preview (the window's only item); none before the first write.
    std::optional<QString> previewFile() const;
    // The preview window once a preview has been shown, else null.
    QuickLookWindow* window() const noexcept { return window_.get(); }

    // Whether a preview window can be shown. Default: only inside a widget application (a
    // headless check has none); a test replaces it to reach the fallback.
    void setWindowAvailability(std::function<bool()> available);

signals:
    void statusChanged();
    void isLoadingChanged();
    // The end of one preview, whatever its outcome.
    void previewFinished();

private:
    using FetchResult = std::variant<tessel::net::HTTPResponse, tessel::net::HTTPTransportError>;

    void setStatus(std::optional<QString> status);
    void setLoading(bool loading);
    void finish();
    void startFetch(tessel::core::NormalizedURL url);
    void fetched(const tessel::core::NormalizedURL& url, const FetchResult& result);
    // Writes the body to a new private folder; returns the file's path. Throws std::system_error.
    std::string schreibe(const tessel::net::HTTPResponse& response, const tessel::core::NormalizedURL& url);
    bool showWindow();

    std::optional<QString> status_;
    bool isLoading_ = false;
    std::optional<std::string> previewURL_;  // the file's path as bytes: the site's name may not be UTF-8
    std::shared_ptr<tessel::net::HTTPTransport> transport_;
    std::function<bool()> windowAvailable_;
    std::unique_ptr<QuickLookWindow> window_;

    struct Fetch {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Fetch> fetches_;
};

}  // namespace pelmora
