/*
 * Checks how a PKCS#12 client identity is loaded and how the transport uses it in TLS. The fixture
 * supplies a temporary directory and a test PKI, from which the tests write bundles with different
 * passphrases and contents. Loading is first tested directly, where failures arrive as exceptions,
 * and then through the transport, which stores the failure at construction for later reading. The
 * final tests make real HTTPS requests to a loopback server, with and without a client certificate
 * or the test CA.
 */
#include "Support.h"

#include <TesselNet/URLSessionTransport.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessel::net {
namespace {

using namespace test;

// Turns the expected exception into a value the tests can compare. Exceptions of other types pass
// through and fail the calling test.
ClientCertificateError loadFailure(const std::string& path, const std::optional<std::string>& password) {
    try {
        ClientCertificate::loadIdentity(path, password);
    } catch (const ClientCertificateError& error) {
        return error;
    }
    // ADD_FAILURE is used because fatal assertions need a void function. The error returned
    // afterwards is only a filler; no caller expects it, so the caller's comparison fails too.
    ADD_FAILURE() << path << " loaded";
    return ClientCertificateError::unsupportedPlatform();
}

class ClientCertificateTest : public ::testing::Test {
protected:
    // Must be declared before pki, whose initializer uses it. GoogleTest builds a new fixture for
    // each test, so files are not shared between tests.
    TempDir dir;
    TestPKI pki{dir};
};

TEST_F(ClientCertificateTest, LoadsIdentityWithTheRightPassphrase) {
    auto identity = ClientCertificate::loadIdentity(pki.writeClientPKCS12("client.p12", "s3cret"), "s3cret");
    ASSERT_NE(identity, nullptr);
    EXPECT_NE(identity->certificateChainPEM().find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(identity->privateKeyPEM().find("PRIVATE KEY"), std::string::npos);
}

TEST_F(ClientCertificateTest, AbsentPassphraseTriesEmptyAndNone) {
    // PKCS#12 derives different keys from an empty password and from no password at all, so a file
    // written one way does not verify the other way. The loader has to try both forms, whichever
    // one the caller passed.
    const std::string emptyPassword = pki.writeClientPKCS12("empty.p12", "");
    const std::string noPassword = pki.writeClientPKCS12("none.p12", std::nullopt);
    for (const std::string& path : {emptyPassword, noPassword}) {
        SCOPED_TRACE(path);
        EXPECT_NE(ClientCertificate::loadIdentity(path, std::nullopt), nullptr);
        EXPECT_NE(ClientCertificate::loadIdentity(path, ""), nullptr);
    }
    // When the file has a real passphrase, both attempts fail, and the result must be a wrong
    // password and not an invalid file.
    EXPECT_EQ(loadFailure(pki.writeClientPKCS12("pw.p12", "s3cret"), std::nullopt), ClientCertificateError::wrongPassword());
}

TEST_F(ClientCertificateTest, FailureCasesAndTheirTexts) {
    const std::string p12 = pki.writeClientPKCS12("client.p12", "s3cret");
    EXPECT_EQ(loadFailure(p12, "falsch").description(), "Falsches Passwort für das Client-Zertifikat.");

    const std::string certificateOnly = pki.writeCertificateOnlyPKCS12("certonly.p12", "s3cret");
    EXPECT_EQ(loadFailure(certificateOnly, "s3cret").description(),
              "Die PKCS#12-Datei enthält kein Schlüsselpaar, nur Zertifikate.");

    const std::string missing = dir.file("missing.p12");
    EXPECT_EQ(loadFailure(missing, "x").description(), "Client-Zertifikat nicht lesbar: " + missing);
    // A directory exists but cannot be read as a file, so it must fall into the same kind as a
    // missing path.
    EXPECT_EQ(loadFailure(dir.path(), "x").kind(), ClientCertificateError::Kind::fileUnreadable);

    // Both files are readable but not PKCS#12, so the error must concern the format and not the
    // passphrase. Only the start of the text is compared because the status number follows it;
    // that number must be positive.
    for (const std::string& path : {pki.clientCertFile, pki.clientKeyFile}) {
        ClientCertificateError error = loadFailure(path, "s3cret");
        EXPECT_EQ(error.kind(), ClientCertificateError::Kind::notAPKCS12);
        EXPECT_TRUE(error.description().starts_with("Datei ist keine gültige PKCS#12-Datei (Status ")) << error.description();
        EXPECT_GT(error.status(), 0);
    }
    const std::string garbage = dir.file("garbage.p12");
    // A zero-byte file can be read, so it counts as a format error and not as an unreadable file.
    writeFile(garbage, "");
    EXPECT_EQ(loadFailure(garbage, "x").kind(), ClientCertificateError::Kind::notAPKCS12);
}

TEST_F(ClientCertificateTest, LegacyEncryptedFileLoads) {
    const std::string legacy = dir.file("legacy.p12");
    // The -legacy switch selects older encryption algorithms, which OpenSSL 3 keeps in a separate
    // provider, so this file exercises a different decryption path from the other bundles.
    const std::string command = "openssl pkcs12 -export -legacy -in '" + pki.clientCertFile + "' -inkey '" +
                                pki.clientKeyFile + "' -passout pass:alt -out '" + legacy + "' 2>/dev/null";
    // Any non-zero exit skips the test, whether the tool is missing or does not accept -legacy.
    // GTEST_SKIP returns at once, so the checks below run only if the command succeeded.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl command line tool not available";
    EXPECT_NE(ClientCertificate::loadIdentity(legacy, "alt"), nullptr);
    EXPECT_EQ(loadFailure(legacy, "falsch"), ClientCertificateError::wrongPassword());
}

TEST_F(ClientCertificateTest, TransportReportsLoadFailures) {
    const std::string missing = dir.file("nope.p12");
    // Construction must not throw for a bad certificate path. The failure is kept as text, and the
    // transport simply has no identity.
    URLSessionTransport transport(URLSessionTransport::defaultUserAgent, 2, 30.0, true,
                                  HTTPAuthentication{std::nullopt, std::nullopt, missing, std::nullopt, {}});
    EXPECT_EQ(transport.clientCertificateFailure(), "Client-Zertifikat nicht lesbar: " + missing);
    EXPECT_FALSE(transport.hasClientIdentity());

    URLSessionTransport plain(URLSessionTransport::defaultUserAgent, 2, 30.0, true, HTTPAuthentication{});
    // With no certificate configured there is nothing to report, so the result is nullopt, not an
    // empty text.
    EXPECT_EQ(plain.clientCertificateFailure(), std::nullopt);
}

TEST_F(ClientCertificateTest, HandshakeWithAServerThatRequiresACertificate) {
    // The second argument makes the server demand a client certificate; the verification test
    // below passes false.
    LoopbackServer server(pki, true);
    server.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("willkommen", "text/plain");
    });
    server.start();
    const HTTPRequest request{server.url("/secure"), HTTPMethod::get, {}, std::nullopt, 0};

    // The CA file as last argument makes the transport trust the test server. Without it, the
    // handshake would already fail on the server's certificate and say nothing about the client's.
    URLSessionTransport withCertificate(
        URLSessionTransport::defaultUserAgent, 2, 30.0, true,
        HTTPAuthentication{std::nullopt, std::nullopt, pki.writeClientPKCS12("client.p12", "s3cret"), "s3cret", {}},
        pki.caFile);
    ASSERT_EQ(withCertificate.clientCertificateFailure(), std::nullopt);
    HTTPResponse response = withCertificate.fetch(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text(response.body), "willkommen");

    // Trusts the same CA and differs only in the passphrase, so the refused handshake below can be
    // put down to the missing identity.
    URLSessionTransport wrongPassphrase(
        URLSessionTransport::defaultUserAgent, 2, 30.0, true,
        HTTPAuthentication{std::nullopt, std::nullopt, pki.writeClientPKCS12("client2.p12", "s3cret"), "falsch", {}},
        pki.caFile);
    EXPECT_EQ(wrongPassphrase.clientCertificateFailure(), "Falsches Passwort für das Client-Zertifikat.");
    try {
        // The load failure does not block fetch; the request is still attempted without a
        // certificate, and the server's refusal must surface as connectionFailed.
        wrongPassphrase.fetch(request);
        ADD_FAILURE() << "handshake without a client certificate succeeded";
    } catch (const HTTPTransportError& error) {
        EXPECT_EQ(error.kind(), HTTPTransportError::Kind::connectionFailed) << error.what();
    }
}

TEST_F(ClientCertificateTest, ServerCertificatesAreVerified) {
    LoopbackServer server(pki, false);
    server.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.start();
    const HTTPRequest request{server.url("/"), HTTPMethod::get, {}, std::nullopt, 0};

    URLSessionTransport trusting(URLSessionTransport::defaultUserAgent, 2, 30.0, true, HTTPAuthentication{}, pki.caFile);
    EXPECT_EQ(trusting.fetch(request).status, 200);
    // The second fetch has to go through the same transport object, since the open connection from
    // the first one is what gets reused.
    EXPECT_EQ(trusting.fetch(request).timing.reusedConnection, true);

    // Leaves out the CA file, the only difference from the transport above. As that one has just
    // succeeded against the same server, the failure here comes from certificate verification.
    URLSessionTransport systemStoreOnly(URLSessionTransport::defaultUserAgent, 2, 30.0, true, HTTPAuthentication{});
    try {
        systemStoreOnly.fetch(request);
        ADD_FAILURE() << "a certificate from an unknown CA was accepted";
    } catch (const HTTPTransportError& error) {
        EXPECT_EQ(error.kind(), HTTPTransportError::Kind::connectionFailed) << error.what();
    }
}

}  // namespace
}  // namespace tessel::net
