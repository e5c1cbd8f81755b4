// UpdateCheck: the "--update-check" mode. It tries the program's updater for real, without the
// internet and without any key of a release:
//
//   1. The running program's metadata (resources/Info.plist) names an https feed and a public key
//      of 32 bytes.
//   2. Counter-check: a feed that offers the version an installation already has offers nothing.
//   3. Main run: a signed feed that offers a higher version is followed by our updater up to the
//      start of the extraction, which it reaches only after the archive it fetched from the
//      enclosure address verified against the installation's key.
//
// Each run makes a fresh Ed25519 key, 64,000 random bytes as its archive and their signature, a
// throwaway installation "Pruefstand.app" in a fresh temporary folder, and serves feed and archive
// from a MiniServer on 127.0.0.1 (plain http is allowed there only). A PruefTreiber answers the
// updater. Lines go to standard error, each with one write; failures are gathered, the runs go on,
// and the end prints "OK" (status 0) or the "FEHLGESCHLAGEN: " lines in the order found (status 1).
//
// Nothing here blocks the GUI thread: the runs go on through callbacks, the deadline sleeps
// through a TaskTimer, the server has its own thread. The main run's evidence ends the process
// from inside the updater's callback, at once: its server still runs and its folder stays.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <Updates/UpdateMetadata.h>

namespace pelmora {

class TaskTimer;
class Updater;
class UpdaterDelegate;
class UpdateUserDriver;

class UpdateCheck final : public QObject {
public:
    // The outcome of one run.
    struct Ergebnis {
        std::string version;  // the version the updater reported as found; empty until then
        bool gefunden = false;
        std::optional<std::string> fehler;  // why the run ended without the evidence

        friend bool operator==(const Ergebnis&, const Ergebnis&) = default;
    };
    // A run that could not be carried out, with its German description.
    struct Gescheitert {
        std::string beschreibung;
    };
    using Ausgang = std::variant<Ergebnis, Gescheitert>;

    class Fehler : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The evidence handler of the main run: the reported version, whether the archive was fetched.
    using BeiBeleg = std::function<void(const std::string& version, bool geladen)>;

    // The throwaway installation, as our updater reads an installation.
    struct Pruefstand {
        std::filesystem::path ordner;    // …/Pruefstand.app
        std::filesystem::path programm;  // …/Pruefstand.app/Pruefstand (empty)
        UpdateMetadata metadaten;        // …/Pruefstand.app/resources/Info.plist
    };

    // Makes and starts the updater of one run over the throwaway installation; throws what the
    // updater throws when it does not start.
    using UpdaterFabrik =
        std::function<std::unique_ptr<Updater>(const Pruefstand&, UpdateUserDriver&, UpdaterDelegate& feed)>;

    // Where the check reports and how it ends the process: the mode's own line writer and exits.
    struct Ausgabe {
        std::function<void(std::string_view)> zeile;    // writes one line (without its line feed)
        std::function<void(int status)> beenden;        // after the runs
        std::function<void(int status)> sofortBeenden;  // from inside a run, no exit handlers
    };

    struct Umgebung {
        std::shared_ptr<TaskTimer> timer;                // the deadline's sleep
        std::chrono::duration<double> frist{60.0};       // of each run
        std::optional<std::filesystem::path> metadaten;  // the running program's; none: missing
        std::filesystem::path temporaerOrdner;           // where the runs' folders are made
        Ausgabe ausgabe;
        UpdaterFabrik updater;
        // The bytes the feed's signature is made over; unset: the archive itself.
        std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& archiv)> signierteBytes;

        // The running program: its metadata, the user's temporary folder, the system timer, our
        // SignedFeedUpdater, and the given output.
        static Umgebung system(Ausgabe ausgabe);
    };

    static constexpr const char* archivPfad = "/PelmoraTest.zip";
    static constexpr const char* feedPfad = "/appcast.xml";

    explicit UpdateCheck(Umgebung umgebung, QObject* parent = nullptr);
    ~UpdateCheck() override;

    // The mode: a check of the running program, reported and ended through `ausgabe`.
    static void run(Ausgabe ausgabe);

    // The whole check; it ends through `abschluss`.
    void start();

    // The metadata failures, in order; the good entries are logged.
    std::vector<std::string> pruefeInfoPlist();
    // One run with offered version `version`; `fertig` gets its outcome later, on the event loop.
    void durchlauf(const std::string& version, BeiBeleg beiBeleg, std::function<void(const Ausgang&)> fertig);
    // "OK" or the failure lines, then the end (at once with `sofort`). Acts once.
    void abschluss(const std::vector<std::string>& fehler, bool sofort = false);
    void log(std::string_view zeile);
    bool abgeschlossen() const noexcept { return abgeschlossen_; }

    const Umgebung& umgebung() const noexcept { return umgebung_; }

    // Builds "Pruefstand.app" in `ordner` and loads it; throws the file error or Fehler.
    static Pruefstand baueHostBundle(const std::filesystem::path& ordner, const std::string& publicKey);
    // Loads an installation folder; Fehler "Wegwerf-Bundle nicht ladbar: <path>" when it cannot.
    static Pruefstand ladeHostBundle(const std::filesystem::path& app);
    static std::string feedDokument(const std::string& version, const std::string& archivAdresse, std::size_t laenge,
                                    const std::string& signatur);

private:
    void hauptlauf();

    Umgebung umgebung_;
    std::vector<std::string> fehler_;
    bool abgeschlossen_ = false;
};

}  // namespace pelmora
