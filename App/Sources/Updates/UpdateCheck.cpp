/*
 * Tests the update path end to end against a server on the loopback address and reports a verdict
 * with status 0 or 1. start checks the program's own Info.plist, then makes a counter-run that
 * offers version 1 to a throwaway installation of version 1, then a main run that offers 999 and
 * has to reach the archive. Each run builds its own key, signed archive, bundle, server, driver
 * and updater and delivers its outcome through the event loop, which leads to the next step.
 * Failures collect in fehler_ instead of stopping the sequence, and abgeschlossen_ lets just one
 * verdict out.
 */
#include <Updates/UpdateCheck.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/ProductConstants.h>
#include <TesselStore/SnapshotFraming.h>

#include <Common/UserFiles.h>
#include <Updates/MiniServer.h>
#include <Updates/PruefTreiber.h>
#include <Updates/SignedFeedUpdater.h>
#include <Updates/UpdateFeed.h>
#include <Updates/UpdateSignature.h>
#include <Common/TaskTimer.h>

namespace pelmora {

namespace {

namespace fs = std::filesystem;
using tessel::core::printfFormat;

// Size of the random bytes served as the archive. They are there to be downloaded and signed; they
// form no zip or tar.
constexpr std::size_t archivGroesse = 64000;

// ---- keys, bytes, signatures (OpenSSL) ----

using Schluessel = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Takes the oldest queued OpenSSL error as the reason and then empties the queue, so that a later
// failure on this thread is not explained by a leftover entry.
std::string openSSLText(const char* what) {
    const unsigned long code = ERR_get_error();
    std::string text(what);
    if (code != 0) {
        char reason[256] = {};
        ERR_error_string_n(code, reason, sizeof reason);
        text += std::string(": ") + reason;
    }
    ERR_clear_error();
    return text;
}

// Standard alphabet with padding: a 32-byte key gives 44 characters and a 64-byte signature 88.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
}

// A fresh Ed25519 key; it lives in memory for one run only.
Schluessel neuerSchluessel() {
    Schluessel key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!key) throw UpdateCheck::Fehler(openSSLText("Ed25519-Schlüssel ließ sich nicht erzeugen"));
    return key;
}

std::vector<std::uint8_t> rohSchluessel(const Schluessel& key) {
    std::vector<std::uint8_t> raw(32);
    std::size_t length = raw.size();
    // `length` goes in as the buffer size and comes back as the size written; anything but 32
    // means the key is not a raw Ed25519 key.
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
        throw UpdateCheck::Fehler(openSSLText("Öffentlicher Ed25519-Schlüssel nicht lesbar"));
    }
    return raw;
}

std::vector<std::uint8_t> zufallsBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // RAND_bytes takes an int, so `count` has to fit into one.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw UpdateCheck::Fehler(openSSLText("Zufallsbytes nicht verfügbar"));
    }
    return bytes;
}

std::vector<std::uint8_t> signiere(const Schluessel& key, const std::vector<std::uint8_t>& bytes) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::vector<std::uint8_t> signature(64);
    std::size_t length = signature.size();
    // Ed25519 hashes by itself: no digest, the whole message in one call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, bytes.data(), bytes.size()) != 1) {
        throw UpdateCheck::Fehler(openSSLText("Das Archiv ließ sich nicht signieren"));
    }
    signature.resize(length);
    return signature;
}

// ---- files ----

// The run's own folder: a new one, readable by the user alone; an existing one is never reused.
void legeOrdnerMitElternAn(const fs::path& ordner) {
    std::error_code error;
    // A folder that already exists is no error here; it is the mkdir in legeOrdnerAn that insists
    // on a new one.
    fs::create_directories(ordner, error);
    if (error)
        throw UpdateCheck::Fehler("Der Ordner " + ordner.string() + " ließ sich nicht anlegen: " + error.message());
}

fs::path legeOrdnerAn(const fs::path& temporaer) {
    legeOrdnerMitElternAn(temporaer);
    const fs::path ordner = temporaer / ("tessel-update-check-" +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    // mkdir fails with EEXIST instead of accepting what is there, and sets the mode at creation,
    // so the folder is at no time open to other users.
    if (::mkdir(ordner.c_str(), 0700) != 0) {
        throw UpdateCheck::Fehler("Der Ordner " + ordner.string() +
                                  " ließ sich nicht anlegen: " + std::strerror(errno));
    }
    return ordner;
}

std::string plistXML(const std::string& publicKey) {
    // The dictionary takes over each node set into it, so freeing it frees the whole tree; the XML
    // text is a separate allocation with its own release call.
    const std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)> dict(plist_new_dict(), &plist_free);
    const auto text = [&](const char* key, const std::string& value) {
        plist_dict_set_item(dict.get(), key, plist_new_string(value.c_str()));
    };
    text("CFBundleIdentifier", std::string(tessel::core::product::identifierPrefix) + ".updatecheck");
    text("CFBundleName", "Pruefstand");
    text("CFBundleExecutable", "Pruefstand");
    text("CFBundlePackageType", "APPL");
    // The installed version both runs are measured against: an offered "1" is equal to it, an
    // offered "999" is newer.
    text(UpdateMetadata::bundleVersionKey, "1");
    text(UpdateMetadata::shortVersionKey, "0.0.1");
    text(UpdateMetadata::publicEDKeyKey, publicKey);
    plist_dict_set_item(dict.get(), UpdateMetadata::automaticChecksKey, plist_new_bool(0));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dict.get(), &xml, &length);
    if (xml == nullptr) throw UpdateCheck::Fehler("Die Info.plist des Wegwerf-Bundles ließ sich nicht erzeugen");
    std::string written(xml, length);
    plist_to_xml_free(xml);
    return written;
}

// ---- the updater's side ----

// Gives the updater the run's feed: the throwaway installation names none.
class FeedAdresse final : public UpdaterDelegate {
public:
    explicit FeedAdresse(std::string url) : url_(std::move(url)) {}
    std::optional<std::string> feedURLString() override { return url_; }

private:
    std::string url_;
};

// The default factory behind Umgebung::updater. The updater keeps references to the driver and the
// feed delegate, so both have to outlive it. start throws when the feed address or key is
// unusable, and Durchlauf turns that into a failed run.
std::unique_ptr<Updater> signedFeedUpdater(const UpdateCheck::Pruefstand& stand, UpdateUserDriver& treiber,
                                           UpdaterDelegate& feed) {
    UpdateMetadata metadaten = stand.metadaten;
    // An automatic check would compete with the one the run starts itself, as the updater runs one
    // check at a time.
    metadaten.automaticChecks = false;
    SignedFeedUpdater::Environment environment = SignedFeedUpdater::Environment::system();
    // Replaces the running program's path, so the updater treats the throwaway bundle as the
    // installation and leaves the real one alone.
    environment.installation.executable = stand.programm;
    environment.arguments = {stand.programm.string()};
    // The driver dismisses what is ready, so nothing is installed; should it ever get this far,
    // the check still starts no program.
    environment.relaunch = [](const fs::path&, const std::vector<std::string>&) -> std::optional<QString> {
        return QStringLiteral("Der Prüfstand startet kein Programm neu.");
    };
    auto updater = std::make_unique<SignedFeedUpdater>(std::move(metadaten), treiber, &feed, std::move(environment));
    updater->start();
    return updater;
}

// ---- one run ----

// Owns everything of one run; a child of the check, deleted once it has delivered its outcome.
class Durchlauf final : public QObject {
public:
    Durchlauf(UpdateCheck& check, std::string version, UpdateCheck::BeiBeleg beiBeleg,
              std::function<void(const UpdateCheck::Ausgang&)> fertig)
        : QObject(&check),
          check_(check),
          version_(std::move(version)),
          beiBeleg_(std::move(beiBeleg)),
          fertig_(std::move(fertig)) {}

    // Steps 1 to 13; a failure leaves the folder where it is.
    void start() {
        try {
            bereite();
        } catch (const std::exception& error) {
            // Setup errors take the same delayed route as results, so the caller of durchlauf is
            // not called back before its own call has returned.
            liefere(UpdateCheck::Gescheitert{error.what()});
            return;
        }
        treiber_->ergebnis(check_.umgebung().frist, *check_.umgebung().timer,
                           [this](const UpdateCheck::Ergebnis& ergebnis) {
                               // Later, never inside the updater's own call that ended the driver.
                               QTimer::singleShot(0, this, [this, ergebnis] { beendet(ergebnis); });
                           });
    }

private:
    // Builds the run in dependency order: key, signed archive, bundle carrying the public key,
    // server, feed, driver, updater. The private key is a local and is freed on return; only its
    // public half and the signature live on.
    void bereite() {
        const UpdateCheck::Umgebung& umgebung = check_.umgebung();
        const Schluessel key = neuerSchluessel();
        const std::string publicKey = base64(rohSchluessel(key));
        std::vector<std::uint8_t> archiv = zufallsBytes(archivGroesse);
        // signierteBytes, when set, supplies other bytes to sign than those served, which yields a
        // signature that does not match the download.
        const std::string signatur =
            base64(signiere(key, umgebung.signierteBytes ? umgebung.signierteBytes(archiv) : archiv));
        ordner_ = legeOrdnerAn(umgebung.temporaerOrdner);
        const UpdateCheck::Pruefstand stand = UpdateCheck::baueHostBundle(ordner_, publicKey);

        server_ = std::make_unique<MiniServer>();
        // Started before the feed is written, because the enclosure address inside the feed
        // contains the port.
        server_->starte();
        const int port = server_->port();
        const std::string basis = printfFormat("http://127.0.0.1:%d", {port});
        // Has to come before the archive is moved into the server below, since it still reads
        // archiv.size().
        const std::string feed =
            UpdateCheck::feedDokument(version_, basis + UpdateCheck::archivPfad, archiv.size(), signatur);
        server_->biete(UpdateCheck::feedPfad, std::vector<std::uint8_t>(feed.begin(), feed.end()), "application/xml");
        server_->biete(UpdateCheck::archivPfad, std::move(archiv), "application/octet-stream");
        check_.log(printfFormat("Durchlauf mit angebotener Version %s, Server auf Port %d", {version_, port}));

        MiniServer* server = server_.get();
        // The driver gets a question instead of a value, so the answer reflects the moment it
        // asks. The raw pointer stays valid because server_ is declared before treiber_ and so is
        // destroyed after it.
        treiber_ = std::make_unique<PruefTreiber>(beiBeleg_,
                                                  [server] { return server->wurdeGeholt(UpdateCheck::archivPfad); });
        feed_ = std::make_unique<FeedAdresse>(basis + UpdateCheck::feedPfad);
        updater_ = umgebung.updater(stand, *treiber_, *feed_);
        updater_->checkForUpdates();
    }

    // Steps 14 to 16.
    void beendet(const UpdateCheck::Ergebnis& ergebnis) {
        if (check_.abgeschlossen()) return;  // the evidence ended the check: nothing more happens
        // The updater goes first: the destructor of SignedFeedUpdater joins its workers, so none
        // is still talking to the server or using the folder when those are taken away below.
        updater_.reset();
        check_.log(
            printfFormat("Durchlauf beendet: Version=%s gefunden=%s Fehler=%s",
                         {ergebnis.version, ergebnis.gefunden ? "true" : "false", ergebnis.fehler.value_or("-")}));
        server_->stoppe();
        std::error_code ignored;
        // A folder that cannot be removed does not change the outcome of the run.
        fs::remove_all(ordner_, ignored);
        liefere(ergebnis);
    }

    void liefere(const UpdateCheck::Ausgang& ausgang) {
        // The callback is moved out first, so a second delivery finds it empty and calls nothing.
        // deleteLater acts only once control is back in the event loop, so the run still exists
        // while the callback works. With `this` as context, the timer lapses if the run is
        // destroyed earlier.
        QTimer::singleShot(0, this, [this, ausgang] {
            auto fertig = std::exchange(fertig_, nullptr);
            deleteLater();
            if (fertig) fertig(ausgang);
        });
    }

    UpdateCheck& check_;
    std::string version_;
    UpdateCheck::BeiBeleg beiBeleg_;
    std::function<void(const UpdateCheck::Ausgang&)> fertig_;
    fs::path ordner_;
    // Destroyed in reverse: the updater before the driver and feed it calls, the server last.
    std::unique_ptr<MiniServer> server_;
    std::unique_ptr<PruefTreiber> treiber_;
    std::unique_ptr<FeedAdresse> feed_;
    std::unique_ptr<Updater> updater_;
};

}  // namespace

// ---- the check ----

UpdateCheck::Umgebung UpdateCheck::Umgebung::system(Ausgabe ausgabe) {
    Umgebung umgebung;
    umgebung.timer = SystemTaskTimer::shared();
    umgebung.metadaten = UpdateMetadata::locate();
    umgebung.temporaerOrdner = tessel::store::framing::temporaryFolder();
    umgebung.ausgabe = std::move(ausgabe);
    umgebung.updater = &signedFeedUpdater;
    return umgebung;
}

UpdateCheck::UpdateCheck(Umgebung umgebung, QObject* parent) : QObject(parent), umgebung_(std::move(umgebung)) {
    // Only the timer and the updater factory get defaults; missing output functions are tolerated
    // where they are used, and missing metadata counts as an Info.plist without entries.
    if (!umgebung_.timer) umgebung_.timer = SystemTaskTimer::shared();
    if (!umgebung_.updater) umgebung_.updater = &signedFeedUpdater;
}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::run(Ausgabe ausgabe) {
    // The check outlives this call, because its steps arrive through the event loop; the
    // application object owns it as parent.
    auto* check = new UpdateCheck(Umgebung::system(std::move(ausgabe)), QCoreApplication::instance());
    check->start();
}

void UpdateCheck::start() {
    fehler_ = pruefeInfoPlist();
    // The counter-run shows that the updater can also decline. Without it, an updater that offers
    // any version at all would pass the main run. It gets no evidence callback, as no update is
    // expected.
    durchlauf("1", nullptr, [this](const Ausgang& ausgang) {
        if (const auto* ergebnis = std::get_if<Ergebnis>(&ausgang)) {
            // Only `gefunden` counts: a driver that ran out of time offered nothing either.
            if (ergebnis->gefunden) {
                fehler_.emplace_back("Version 1 wurde als Update angeboten, obwohl die eigene Version 1 ist");
            } else {
                log("Gegenprobe: kein Update angeboten — richtig");
            }
        } else {
            fehler_.push_back("Gegenprobe gescheitert: " + std::get<Gescheitert>(ausgang).beschreibung);
        }
        // Runs whatever the counter-run brought, so one pass reports the problems of both.
        hauptlauf();
    });
}

void UpdateCheck::hauptlauf() {
    // Works on its own copy of the failures collected so far. With version "999" reported and the
    // archive fetched nothing is added, so the verdict is OK exactly when the Info.plist and the
    // counter-run were fine too.
    BeiBeleg beiBeleg = [this, bisher = fehler_](const std::string& version, bool geladen) mutable {
        if (version != "999") bisher.push_back("Appcast: Version " + version + " statt 999 gemeldet");
        if (!geladen) bisher.emplace_back("Das Archiv wurde nicht von der Enclosure-URL geholt");
        // From inside the updater's callback, with the server still running: at once.
        abschluss(bisher, true);
    };
    durchlauf("999", std::move(beiBeleg), [this](const Ausgang& ausgang) {
        // Success ends the check through beiBeleg, so an outcome that gets past this line is a
        // failure even if the update was found: the driver never came as far as the archive.
        if (abgeschlossen_) return;
        if (const auto* ergebnis = std::get_if<Ergebnis>(&ausgang)) {
            fehler_.push_back("Update 999 wurde nicht bis zum Archiv verfolgt: " +
                              ergebnis->fehler.value_or("kein Grund gemeldet"));
        } else {
            fehler_.push_back("Update-Lauf gescheitert: " + std::get<Gescheitert>(ausgang).beschreibung);
        }
        abschluss(fehler_);
    });
}

// Collects its findings instead of stopping at the first: a missing feed address does not keep the
// key from being checked. Without metadata the entries stay empty, which reports both as missing.
std::vector<std::string> UpdateCheck::pruefeInfoPlist() {
    UpdateMetadata eintraege;
    if (umgebung_.metadaten) {
        try {
            eintraege = UpdateMetadata::readEntries(*umgebung_.metadaten);
        } catch (const UpdateMetadataError&) {
            // An unreadable file holds no entries: both are then missing.
        }
    }
    std::vector<std::string> fehler;
    const std::string feedSchluessel = UpdateMetadata::feedURLKey;
    const std::string& feed = eintraege.feedURL;
    if (feed.empty()) {
        fehler.push_back(feedSchluessel + " fehlt in der Info.plist");
    } else if (feed.starts_with("https://")) {
        log(feedSchluessel + ": " + feed);
    } else {
        fehler.push_back(feedSchluessel + " ist nicht HTTPS: " + feed);
    }
    const std::string schluesselName = UpdateMetadata::publicEDKeyKey;
    const std::string& schluessel = eintraege.publicEDKey;
    if (schluessel.empty()) {
        fehler.push_back(schluesselName + " fehlt in der Info.plist");
        return fehler;
    }
    if (update_signature::publicKey(schluessel)) {
        log(schluesselName + ": " + schluessel);
    } else {
        fehler.push_back(schluesselName + " ist kein 32-Byte-Ed25519-Schlüssel: " + schluessel);
    }
    return fehler;
}

// The run is owned by this check and deletes itself after delivery. `fertig` comes later from the
// event loop, never from inside this call, and not at all once the evidence has ended the check.
void UpdateCheck::durchlauf(const std::string& version, BeiBeleg beiBeleg, std::function<void(const Ausgang&)> fertig) {
    (new Durchlauf(*this, version, std::move(beiBeleg), std::move(fertig)))->start();
}

void UpdateCheck::abschluss(const std::vector<std::string>& fehler, bool sofort) {
    if (abgeschlossen_) return;
    // Set before any output, so that whatever the output or exit functions set off finds the check
    // closed and adds neither a line nor a second verdict.
    abgeschlossen_ = true;
    if (umgebung_.ausgabe.zeile) {
        if (fehler.empty()) umgebung_.ausgabe.zeile("OK");
        for (const std::string& text : fehler) umgebung_.ausgabe.zeile("FEHLGESCHLAGEN: " + text);
    }
    const int status = fehler.empty() ? 0 : 1;
    // sofortBeenden serves the call from inside the updater's callback, where the run's objects
    // are still in use; beenden serves the ordinary end from the event loop.
    const auto& ende = sofort ? umgebung_.ausgabe.sofortBeenden : umgebung_.ausgabe.beenden;
    if (ende) ende(status);
}

void UpdateCheck::log(std::string_view zeile) {
    if (abgeschlossen_ || !umgebung_.ausgabe.zeile) return;  // after the verdict nothing more is said
    umgebung_.ausgabe.zeile(zeile);
}

// ---- the throwaway installation ----

UpdateCheck::Pruefstand UpdateCheck::baueHostBundle(const fs::path& ordner, const std::string& publicKey) {
    // Writes the bundle and then loads it back, so the metadata handed to the updater has passed
    // through the real Info.plist reader instead of being filled in by hand.
    const fs::path app = ordner / "Pruefstand.app";
    legeOrdnerMitElternAn(app / "resources");
    {
        std::ofstream programm(app / "Pruefstand", std::ios::binary);  // empty; its state is not looked at
    }
    std::error_code ignored;
    fs::permissions(app / "Pruefstand", fs::perms(0755), ignored);
    const auto written =
        UserFiles::writeReplacing((app / "resources" / UpdateMetadata::fileName).string(), plistXML(publicKey));
    if (const auto* failure = std::get_if<UserFiles::Failure>(&written)) throw Fehler(failure->description);
    return ladeHostBundle(app);
}

UpdateCheck::Pruefstand UpdateCheck::ladeHostBundle(const fs::path& app) {
    Pruefstand stand;
    stand.ordner = app;
    stand.programm = app / "Pruefstand";
    std::error_code error;
    const bool programmDa = fs::is_regular_file(stand.programm, error);
    try {
        // Thrown only to reach the catch below: a missing program and unreadable metadata end in
        // the same error text.
        if (!programmDa) throw UpdateMetadataError("ohne Programm");
        stand.metadaten = UpdateMetadata::read(app / "resources" / UpdateMetadata::fileName);
    } catch (const UpdateMetadataError&) {
        throw Fehler("Wegwerf-Bundle nicht ladbar: " + app.string());
    }
    return stand;
}

// ---- the feed ----

std::string UpdateCheck::feedDokument(const std::string& version, const std::string& archivAdresse, std::size_t laenge,
                                      const std::string& signatur) {
    // Every value is the check's own (a version of digits, a loopback address, Base64): none
    // needs escaping.
    const std::string ns(UpdateFeed::namespacePrefix);
    const std::string& v = version;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml += "<rss version=\"2.0\" xmlns:" + ns + "=\"" + std::string(UpdateFeed::namespaceURI) + "\">\n";
    xml += "  <channel>\n";
    xml += "    <title>Pelmora Prüfstand</title>\n";
    xml += "    <item>\n";
    xml += "      <title>" + v + "</title>\n";
    xml += "      <pubDate>Tue, 02 Sep 2026 10:00:00 +0200</pubDate>\n";
    // For version "999" this element holds 999 and shortVersionString holds 999.0.0.
    xml += "      <" + ns + ":version>" + v + "</" + ns + ":version>\n";
    xml += "      <" + ns + ":shortVersionString>" + v + ".0.0</" + ns + ":shortVersionString>\n";
    xml += "      <" + ns + ":minimumSystemVersion>14.0</" + ns + ":minimumSystemVersion>\n";
    xml += "      <description>Prüfstand</description>\n";
    // `laenge` has to be the byte count of the archive actually served, since the updater takes an
    // expected size along with the download.
    xml += "      <enclosure url=\"" + archivAdresse + "\" length=\"" + printfFormat("%zu", {laenge}) + "\"\n";
    // Continuation lines line up under the first attribute.
    const std::string fortsetzung(std::string_view("      <enclosure ").size(), ' ');
    xml += fortsetzung + "type=\"application/octet-stream\"\n";
    // The signature sits on the enclosure and covers the archive bytes alone, not the feed around
    // it.
    xml += fortsetzung + ns + ":edSignature=\"" + signatur + "\"/>\n";
    xml += "    </item>\n";
    xml += "  </channel>\n";
    xml += "</rss>\n";
    return xml;
}

}  // namespace pelmora
