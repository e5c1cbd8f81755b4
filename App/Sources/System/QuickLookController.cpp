#include <System/QuickLookController.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QTime>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <TesselCore/Describe.h>
#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselNet/HTTPAuthentication.h>
#include <TesselNet/URLSessionTransport.h>

#include <Common/DisplayFormat.h>
#include <System/QuickLookWindow.h>

namespace pelmora {

namespace {

using tessel::core::NormalizedURL;
using tessel::net::HTTPResponse;
using tessel::net::HTTPTransportError;

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::system_error systemError(int code) {
    return std::system_error(code, std::generic_category());
}

// A dot that is neither the first nor the last byte: "report.pdf" has an extension, ".htaccess"
// and "name." have none.
bool hasExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && dot + 1 < name.size();
}

// The last path component exactly as the address spells it ("/a/b/" gives "b"), or nothing
// when it cannot name a file of its own.
std::optional<std::string> safeComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    if (last.find('/') != std::string_view::npos || last.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(last);
}

// The user's temporary folder ($TMPDIR, else /tmp). Qt answers nothing for a TMPDIR that does
// not exist yet; that folder is then made with its parents rather than falling back to "/".
std::string temporaryRoot() {
    QString root = QDir::tempPath();
    if (root.isEmpty()) root = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    return QFile::encodeName(root).toStdString();
}

void writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError(errno);
        }
        written += static_cast<std::size_t>(n);
    }
}

std::variant<HTTPResponse, HTTPTransportError> fetchOnce(tessel::net::HTTPTransport& transport,
                                                         const tessel::net::HTTPRequest& request) {
    try {
        return transport.fetch(request);
    } catch (const HTTPTransportError& error) {
        return error;
    } catch (const std::exception& error) {
        // A transport may fail below its own error type (memory); the user still gets a line.
        return HTTPTransportError::other(error.what());
    }
}

// A preview's file and the folder made for it alone; whatever is left goes with the next one.
void removePreviewFile(const std::optional<std::string>& file) {
    if (!file) return;
    (void)::unlink(file->c_str());
    const std::size_t slash = file->rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string folder = file->substr(0, slash);
    if (folder.substr(folder.rfind('/') + 1).starts_with("tessel-vorschau-")) (void)::rmdir(folder.c_str());
}

}  // namespace

QuickLookController::QuickLookController(std::shared_ptr<tessel::net::HTTPTransport> transport, QObject* parent)
    : QObject(parent), transport_(std::move(transport)) {
    if (!transport_) {
        transport_ = std::make_shared<tessel::net::URLSessionTransport>(
            tessel::net::URLSessionTransport::defaultUserAgent, connectionsPerHost, requestTimeoutSeconds,
            /*allowsCellular=*/true, tessel::net::HTTPAuthentication{});
    }
}

QuickLookController::~QuickLookController() {
    // Joined while the controller is whole: a fetch may be posting its result to it, and Qt
    // drops that posting together with the controller.
    fetches_.clear();
    removePreviewFile(previewURL_);
}

void QuickLookController::setWindowAvailability(std::function<bool()> available) {
    windowAvailable_ = std::move(available);
}

std::optional<QString> QuickLookController::previewFile() const {
    if (!previewURL_) return std::nullopt;
    return QFile::decodeName(QByteArray::fromStdString(*previewURL_));
}

// ---- observable state ----

void QuickLookController::setStatus(std::optional<QString> status) {
    if (status_ == status) return;
    status_ = std::move(status);
    emit statusChanged();
}

void QuickLookController::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void QuickLookController::finish() {
    setLoading(false);
    emit previewFinished();
}

// ---- a preview ----

void QuickLookController::preview(tessel::store::URLID id, std::shared_ptr<const tessel::store::URLStore> store) {
    // 1.-2. the row's address, normalised as the crawl does
    const std::string address = store ? store->absoluteString(id) : std::string();
    auto url = tessel::core::URLNormalizer::tryNormalize(address, tessel::core::NormalizationPolicy::crawl());
    if (!url) {
        // Nothing was started, so the loading flag of a preview still running stays as it is.
        setStatus(QStringLiteral("Diese Adresse lässt sich nicht abrufen: ") + fromStd(address));
        emit previewFinished();
        return;
    }

    // 3. only the path: scheme, host and query stay out of the line
    setLoading(true);
    setStatus(QStringLiteral("Hole ") + fromStd(url->path) + QStringLiteral(" …"));

    // 4. the fetch, off the GUI thread
    startFetch(std::move(*url));
}

void QuickLookController::startFetch(NormalizedURL url) {
    std::erase_if(fetches_, [](const Fetch& fetch) { return fetch.done->load(); });
    tessel::net::HTTPRequest request;
    request.url = std::move(url);
    request.method = tessel::net::HTTPMethod::get;
    request.maxBodyBytes = maxBodyBytes;
    auto done = std::make_shared<std::atomic<bool>>(false);
    fetches_.push_back({std::jthread([this, transport = transport_, request = std::move(request), done] {
                            FetchResult result = fetchOnce(*transport, request);
                            QMetaObject::invokeMethod(
                                this, [this, url = request.url, result = std::move(result)] { fetched(url, result); },
                                Qt::QueuedConnection);
                            done->store(true);
                        }),
                        done});
}

void QuickLookController::fetched(const NormalizedURL& url, const FetchResult& result) {
    // 5. a failed fetch, in the error's own text form
    if (const auto* error = std::get_if<HTTPTransportError>(&result)) {
        setStatus(QStringLiteral("Abruf fehlgeschlagen: ") + QString::fromUtf8(error->what()));
        finish();
        return;
    }
    const HTTPResponse& response = std::get<HTTPResponse>(result);

    // 6.-7. the file; a failed write reads like a failed fetch
    std::string file;
    try {
        file = schreibe(response, url);
    } catch (const std::system_error& error) {
        setStatus(QStringLiteral("Abruf fehlgeschlagen: ") +
                  fromStd(tessel::core::describeCase("systemError", tessel::core::SystemError{error.code().value()})));
        finish();
        return;
    } catch (const std::exception& error) {
        setStatus(QStringLiteral("Abruf fehlgeschlagen: ") + QString::fromUtf8(error.what()));
        finish();
        return;
    }
    previewURL_ = std::move(file);

    // 8. what was fetched, German like every figure of the window
    const QLocale locale = displayLocale();
    setStatus(fromStd(url.path) + QStringLiteral(" — HTTP ") + QString::number(response.status) +
              QStringLiteral(", ") + locale.toString(static_cast<qlonglong>(response.body.size())) +
              QStringLiteral(" Byte, jetzt geholt (") + locale.toString(QTime::currentTime(), QLocale::ShortFormat) +
              QStringLiteral(")"));

    // 9.-11. the window
    if (!showWindow()) setStatus(QStringLiteral("Quick Look ist nicht verfügbar."));
    finish();
}

bool QuickLookController::showWindow() {
    const bool available = windowAvailable_
                               ? windowAvailable_()
                               : qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (!available || !previewURL_) return false;
    if (!window_) window_ = std::make_unique<QuickLookWindow>();
    window_->showItem(*previewURL_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

// ---- the file ----

std::string QuickLookController::schreibe(const HTTPResponse& response, const NormalizedURL& url) {
    // 1. the previous file and its folder go; a failure changes nothing here
    removePreviewFile(previewURL_);

    // 2.-4. a new folder of our own: mkdir fails rather than reuse anything already there
    const std::string root = temporaryRoot();
    if (root.empty() || root.front() != '/') throw systemError(ENOENT);
    std::error_code missing;
    std::filesystem::create_directories(root, missing);
    if (missing) throw systemError(missing.value());
    const std::string folder =
        root + "/tessel-vorschau-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0) throw systemError(errno);
    // An error answer is a page about the error, whatever the address's name says: a 404 for
    // "/bild.png" is no picture.
    const bool answered = response.status >= 200 && response.status <= 299;
    const std::string file = folder + "/" +
                             (answered ? fileName(url, response.contentType())
                                       : "antwort-" + std::to_string(response.status) + "." + endung(response.contentType()));

    // 5. the body, unchanged, in a file nobody else may read
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    const auto removeFolder = [&] { (void)::rmdir(folder.c_str()); };
    if (fd < 0) {
        const int code = errno;
        removeFolder();
        throw systemError(code);
    }
    try {
        writeAll(fd, response.body);
    } catch (...) {
        (void)::close(fd);
        (void)::unlink(file.c_str());
        removeFolder();
        throw;
    }
    if (::close(fd) != 0) {
        const int code = errno;
        (void)::unlink(file.c_str());
        removeFolder();
        throw systemError(code);
    }
    return file;
}

std::string QuickLookController::fileName(const NormalizedURL& url, const std::optional<std::string>& contentType) {
    std::string name = safeComponent(url.path).value_or("seite");
    if (!hasExtension(name)) name += "." + endung(contentType);
    if (name.size() > maxFileNameBytes) name = "seite." + endung(contentType);
    return name;
}

std::string QuickLookController::endung(const std::optional<std::string>& contentType) {
    if (!contentType) return "txt";
    std::string type = *contentType;
    // MIME types are ASCII; no other letter lower-cases onto one of the table's.
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (const std::size_t semicolon = type.find(';'); semicolon != std::string::npos) type.resize(semicolon);
    const std::size_t first = type.find_first_not_of(" \t");
    if (first == std::string::npos) return "txt";
    type = type.substr(first, type.find_last_not_of(" \t") - first + 1);

    struct Entry {
        std::string_view type;
        std::string_view extension;
    };
    static constexpr Entry table[] = {
        {"text/html", "html"},
        {"application/xhtml+xml", "html"},
        {"text/css", "css"},
        {"application/json", "json"},
        {"text/json", "json"},
        {"application/pdf", "pdf"},
        {"image/png", "png"},
        {"image/jpeg", "jpg"},
        {"image/gif", "gif"},
        {"image/svg+xml", "svg"},
        {"image/webp", "webp"},
        {"text/xml", "xml"},
        {"application/xml", "xml"},
        {"application/javascript", "js"},
        {"text/javascript", "js"},
    };
    for (const Entry& entry : table) {
        if (type == entry.type) return std::string(entry.extension);
    }
    return "txt";
}

}  // namespace pelmora
