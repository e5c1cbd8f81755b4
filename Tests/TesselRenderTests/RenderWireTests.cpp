/*
 * Checks the property-list records that carry configuration, requests and responses. Hand-written
 * XML lists test the decoder's demands on keys and types, while encoded records are decoded again
 * and compared with their source. To rule out an encoder and decoder that merely agree with each
 * other, some files are also read by plistutil and Python's plistlib. The rest feeds in damaged or
 * unusual binary lists, which must end in DecodingError or a correct record.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <TesselRender/RenderWire.h>

using namespace tessel::render;
namespace wire = tessel::render::RenderWire;

namespace {

// Wraps dictionary content in a complete XML property list. The content is inserted as it stands,
// so special characters must already be escaped, as in &lt;p&gt;.
std::vector<std::uint8_t> xmlPlist(const std::string& dictBody) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\"><dict>" +
                             dictBody + "</dict></plist>\n";
    return {text.begin(), text.end()};
}

// Durations travel as whole seconds plus attoseconds, here exactly eight seconds.
const std::string budget8 = "<key>budgetDuration</key><dict><key>seconds</key><integer>8</integer>"
                            "<key>attoseconds</key><integer>0</integer></dict>";

// Runs a command through the shell and returns its standard output, or an empty string if it
// cannot be started. The exit status is dropped, so callers judge by the text. Paths go in single
// quotes because the shell splits at spaces.
std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Owns a fresh directory and removes it with its content at the end of the scope, also when a
// fatal assertion leaves the test early.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "render-wire-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the writable buffer of
        // `pattern`.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Filled with values that are easily lost on the way: text beyond ASCII, an address that is empty
// but present, negative numbers, a fraction of a second, and records with and without their
// optional fields. Screenshot and axe result stay unset; tests that need them add them.
RenderResult sampleResult() {
    RenderResult r;
    r.html = "<html><body>Gr\u00fc\u00dfe \U0001F600</body></html>";
    r.finalURL = "";
    r.duration = ExactDuration::fromMilliseconds(1500);
    r.budgetExhausted = true;
    r.subresources = {{"http://127.0.0.1/a.js", "script", -5, 12.25}, {"/b.png", "img", 300, 0}};
    r.consoleErrors = {{JavaScriptErrorSource::uncaughtException, "boom", "http://127.0.0.1/a.js", -7, 3},
                       {JavaScriptErrorSource::consoleError, "a 1", std::nullopt, std::nullopt, std::nullopt}};
    r.snippetResults = {{"titel", "Gerendert", std::nullopt}, {"kaputt", std::nullopt, "ReferenceError: x"}};
    return r;
}

}  // namespace

// html, snippets and runAxe are required, and the error must name the key at fault. Unknown keys
// are skipped.
TEST(RenderWireDecoding, RequiredKeysUnknownKeysAndBaseURLs) {
    const std::string snippets = "<key>snippets</key><array/>";
    const std::string html = "<key>html</key><string>&lt;p&gt;</string>";
    const std::string runAxe = "<key>runAxe</key><false/>";
    // failureMentions is read only for the cases that must fail.
    const struct {
        const char* name;
        std::string body;
        bool decodes;
        const char* failureMentions;
    } cases[] = {
        {"complete", html + snippets + runAxe, true, ""},
        {"without runAxe", html + snippets, false, "runAxe"},
        {"without snippets", html + runAxe, false, "snippets"},
        {"without html", snippets + runAxe, false, "html"},
        {"unknown keys", html + snippets + runAxe + "<key>extra</key><integer>1</integer><key>x</key><dict/>", true, ""},
        {"html of the wrong type", "<key>html</key><integer>1</integer>" + snippets + runAxe, false, "html"},
        {"snippet without source", html + runAxe + "<key>snippets</key><array><dict><key>name</key><string>a</string>"
                                                    "</dict></array>",
         false, "snippets[0]"},
    };
    for (const auto& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW(wire::decodeRequest(xmlPlist(c.body))) << c.name;
        } else {
            try {
                wire::decodeRequest(xmlPlist(c.body));
                // Reached only if decoding did not throw, which would otherwise pass unnoticed.
                ADD_FAILURE() << c.name << " decoded";
            } catch (const DecodingError& e) {
                // For a bad list element the message gives its position, as in snippets[0].
                EXPECT_NE(std::string(e.what()).find(c.failureMentions), std::string::npos) << c.name << ": " << e.what();
            }
        }
    }
}

TEST(RenderWireDecoding, BaseURLNeedsSchemeHostAndPath) {
    const std::string common = "<key>html</key><string></string><key>snippets</key><array/><key>runAxe</key><true/>";
    // Scheme and host are there but no path. The request itself decodes; it just yields no base
    // URL.
    const auto partial = wire::decodeRequest(
        xmlPlist(common + "<key>baseScheme</key><string>https</string><key>baseHost</key><string>a.test</string>"));
    EXPECT_EQ(partial.baseURL(), std::nullopt);
    EXPECT_TRUE(partial.runAxe);

    const auto full = wire::decodeRequest(
        xmlPlist(common + "<key>baseScheme</key><string>HTTPS</string><key>baseHost</key><string>A.test</string>"
                          "<key>basePath</key><string>x</string><key>baseQuery</key><string>q=1</string>"));
    // Taken as they stand, not normalised again.
    EXPECT_EQ(full.baseURL(), (tessel::core::NormalizedURL{"HTTPS", "A.test", std::nullopt, "x", "q=1"}));
    // A missing budget is allowed and stays missing; no default is put in its place.
    EXPECT_EQ(full.budget(), std::nullopt);
}

// The record keeps the number it was sent, and the limit applies when configuration() turns it
// into a pool configuration: -3 stays -3 in the record and becomes 1 there.
TEST(RenderWireDecoding, PoolSizeBelowOneBecomesOne) {
    for (const char* size : {"0", "-3"}) {
        const auto configuration = wire::decodeConfiguration(
            xmlPlist(std::string("<key>poolSize</key><integer>") + size + "</integer>" + budget8 +
                     "<key>userAgent</key><string>ua</string>"));
        EXPECT_EQ(configuration.poolSize, std::stoll(size));
        EXPECT_EQ(configuration.configuration().poolSize, 1) << size;
        // The eight seconds of budget8 equal the default budget.
        EXPECT_EQ(configuration.configuration().defaultBudget, RenderBudget::defaultBudget());
    }
    // The same rule by way of the binary form, which must carry a negative integer.
    const auto binary = wire::encode(wire::Configuration{-3, wire::WireDuration{8, 0}, "ua"});
    EXPECT_EQ(wire::decodeConfiguration(binary).poolSize, -3);
    EXPECT_EQ(wire::decodeConfiguration(binary).configuration().poolSize, 1);
}

TEST(RenderWireDecoding, RejectsWhatIsNoRecord) {
    const std::string notPlist = "hello";
    // The braces pass a pointer and a length, so `notPlist` must stay alive during the call.
    EXPECT_THROW(wire::decodeResponse({reinterpret_cast<const std::uint8_t*>(notPlist.data()), notPlist.size()}),
                 DecodingError);
    const std::string arrayTop = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
    EXPECT_THROW(wire::decodeConfiguration({reinterpret_cast<const std::uint8_t*>(arrayTop.data()), arrayTop.size()}),
                 DecodingError);
    // The text "4" is not converted to a number.
    EXPECT_THROW(wire::decodeConfiguration(xmlPlist("<key>poolSize</key><string>4</string>" + budget8 +
                                                    "<key>userAgent</key><string>ua</string>")),
                 DecodingError);
    // An unknown console-error source rejects the whole response.
    auto response = wire::Response::from(sampleResult());
    auto bytes = wire::encode(response);
    EXPECT_NO_THROW(wire::decodeResponse(bytes));
    // Everything else in this record is complete and well-typed, so the unknown source is the one
    // reason left for the failure.
    const std::string bad = "<key>html</key><string></string><key>duration</key><dict><key>seconds</key><integer>0"
                            "</integer><key>attoseconds</key><integer>0</integer></dict><key>budgetExhausted</key>"
                            "<false/><key>subresources</key><array/><key>snippetResults</key><array/>"
                            "<key>consoleErrors</key><array><dict><key>source</key><string>console.warn</string>"
                            "<key>message</key><string>m</string></dict></array>";
    EXPECT_THROW(wire::decodeResponse(xmlPlist(bad)), DecodingError);
}

TEST(RenderWireRoundTrip, RequestKeepsBaseBudgetSnippetsAndWidth) {
    const tessel::core::NormalizedURL base{"https", "a.test", 8443, "/x/", std::nullopt};
    const auto request = wire::Request::from("<p>", base, RenderBudget{ExactDuration::fromMilliseconds(1500)},
                                             {{"a", "1+1"}, {"b", "document.title"}}, -1, true);
    const auto back = wire::decodeRequest(wire::encode(request));
    EXPECT_EQ(back.baseURL(), base);
    EXPECT_EQ(back.baseQuery, std::nullopt);
    // 1500 ms is one second plus half a second, and half of 10^18 attoseconds is
    // 500,000,000,000,000,000.
    EXPECT_EQ(back.budgetDuration, (wire::WireDuration{1, 500'000'000'000'000'000}));
    EXPECT_EQ(back.snippets, (std::vector<RenderSnippet>{{"a", "1+1"}, {"b", "document.title"}}));
    // A negative width passes through unchanged; the wire format does not judge it.
    EXPECT_EQ(back.screenshotWidth, -1);
    EXPECT_TRUE(back.runAxe);

    // The opposite extreme: each optional part is left out and must still be absent after the
    // round trip.
    const auto bare = wire::decodeRequest(wire::encode(wire::Request::from("", std::nullopt, std::nullopt, {}, {}, false)));
    EXPECT_EQ(bare.baseURL(), std::nullopt);
    EXPECT_EQ(bare.basePort, std::nullopt);
    EXPECT_EQ(bare.budget(), std::nullopt);
    EXPECT_TRUE(bare.snippets.empty());
}

TEST(RenderWireRoundTrip, ResponseGivesBackTheSameResult) {
    RenderResult original = sampleResult();
    // Contains a zero byte and 255, so the image must travel as raw data and not as text.
    original.screenshotPNG = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 255};
    original.axeViolationsJSON = "{\"violations\":[]}";
    const RenderResult back = wire::decodeResponse(wire::encode(wire::Response::from(original))).result();
    EXPECT_EQ(back.html, original.html);
    // An empty address must not turn into a missing one.
    EXPECT_EQ(back.finalURL, std::optional<std::string>(""));
    EXPECT_EQ(back.duration, original.duration);
    EXPECT_EQ(back.budgetExhausted, true);
    EXPECT_EQ(back.subresources, original.subresources);
    EXPECT_EQ(back.consoleErrors, original.consoleErrors);
    EXPECT_EQ(back.consoleErrors[0].line, -7);
    EXPECT_EQ(back.snippetResults, original.snippetResults);
    EXPECT_EQ(back.screenshotPNG, original.screenshotPNG);
    EXPECT_EQ(back.axeViolationsJSON, original.axeViolationsJSON);
}

// The sample result is written once and then read by two independent tools.
TEST(RenderWireInterop, OtherPropertyListReadersSeeTheSameValues) {
    TempDir dir;
    const auto file = dir.path / "resp.bin";
    {
        const auto bytes = wire::encode(wire::Response::from(sampleResult()));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a tool opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    // Error output is merged in, so a failing or missing tool explains itself in the assertion
    // message.
    const std::string xml = runCommand("plistutil -i '" + file.string() + "' -o - 2>&1");
    EXPECT_NE(xml.find("<key>finalURL</key>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>-7</integer>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>-5</integer>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>500000000000000000</integer>"), std::string::npos) << xml;
    // Unset optionals must leave no key behind.
    EXPECT_EQ(xml.find("screenshotPNG"), std::string::npos);
    EXPECT_EQ(xml.find("axeViolationsJSON"), std::string::npos);

    const std::string script =
        "import json, plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(json.dumps(d, sort_keys=True, ensure_ascii=False))\n";
    const auto scriptFile = dir.path / "read.py";
    std::ofstream(scriptFile) << script;
    const std::string out = runCommand("python3 '" + scriptFile.string() + "' '" + file.string() + "'");
    // The last argument turns exceptions off: output that is not JSON gives a discarded value, and
    // the next line then prints that output.
    const auto read = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(read.is_discarded()) << out;
    EXPECT_EQ(read["html"], sampleResult().html);
    EXPECT_EQ(read["finalURL"], "");
    EXPECT_EQ(read["duration"], (nlohmann::json{{"seconds", 1}, {"attoseconds", 500000000000000000}}));
    EXPECT_EQ(read["budgetExhausted"], true);
    EXPECT_EQ(read["subresources"][0]["transferSizeBytes"], -5);
    EXPECT_EQ(read["subresources"][0]["durationMS"], 12.25);
    // On the wire an uncaught exception has the source name "window.onerror".
    EXPECT_EQ(read["consoleErrors"][0],
              (nlohmann::json{{"source", "window.onerror"}, {"message", "boom"}, {"url", "http://127.0.0.1/a.js"},
                              {"line", -7}, {"column", 3}}));
    EXPECT_EQ(read["consoleErrors"][1], (nlohmann::json{{"source", "console.error"}, {"message", "a 1"}}));
    EXPECT_EQ(read["snippetResults"][1], (nlohmann::json{{"name", "kaputt"}, {"errorMessage", "ReferenceError: x"}}));
    EXPECT_FALSE(read.contains("screenshotPNG"));
    EXPECT_FALSE(read.contains("axeViolationsJSON"));
}

TEST(RenderWireDecoding, MalformedBinaryListsFailWithoutEndingTheProcess) {
    // A key with NUL bytes inside ("b\0\0\0\xf7r"): libplist 2.2's reader asserts on it and
    // ends the process. Here it is just an unknown key.
    std::ifstream in(std::string(PELMORA_TEST_DATA_DIR) + "/key-with-nul.bplist", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A data file that cannot be opened also gives an empty vector; stopping here keeps that apart
    // from a decoder failure.
    ASSERT_FALSE(bytes.empty());
    const auto request = wire::decodeRequest(bytes);
    EXPECT_EQ(request.basePort, std::nullopt);
    EXPECT_EQ(request.baseHost, "127.0.0.1");

    auto valid = wire::encode(wire::Request::from("<p>", std::nullopt, std::nullopt, {{"a", "b"}}, 10, false));
    // A binary list starts with an eight-byte header and ends with a 32-byte trailer that says
    // where the offset table lies. The three cuts leave the header alone, everything but the
    // trailer, and half the trailer.
    const struct {
        const char* name;
        std::size_t keep;
    } truncations[] = {{"header only", 8}, {"no trailer", valid.size() - 32}, {"half a trailer", valid.size() - 16}};
    for (const auto& t : truncations) {
        const std::vector<std::uint8_t> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(t.keep));
        EXPECT_THROW(wire::decodeRequest(cut), DecodingError) << t.name;
    }
    // An offset table pointing past the data.
    auto broken = valid;
    // The trailer closes with the position of the offset table as a big-endian number, so this
    // changes its lowest byte.
    broken[broken.size() - 1] = 0xFF;
    EXPECT_THROW(wire::decodeRequest(broken), DecodingError);
}

TEST(RenderWireRoundTrip, TextsKeepEveryByte) {
    RenderResult original;
    // The length is given because a plain literal would end at the NUL: three letters, the NUL and
    // four letters make 8.
    original.html = std::string("vor\0nach", 8) + " \xC3\xA9 \xF0\x9F\x98\x80";
    original.snippetResults = {{std::string("a\0b", 3), std::string("\0", 1), std::nullopt}};
    // A marker byte has four bits for the length and uses the value 15 to announce a separate
    // number, so 20 characters take that second form.
    original.finalURL = std::string(20, 'x');  // longer than a marker's own length field
    const RenderResult back = wire::decodeResponse(wire::encode(wire::Response::from(original))).result();
    EXPECT_EQ(back.html, original.html);
    EXPECT_EQ(back.snippetResults[0].name, std::string("a\0b", 3));
    EXPECT_EQ(back.snippetResults[0].value, std::string("\0", 1));
    EXPECT_EQ(back.finalURL, original.finalURL);
    // Ill-formed UTF-8 crosses as U+FFFD.
    original.html = "a\xFF";
    EXPECT_EQ(wire::decodeResponse(wire::encode(wire::Response::from(original))).html, "a\xEF\xBF\xBD");
}

// Small lists get by with narrow references, so it takes a large one to exercise the wide form in
// both directions.
TEST(RenderWireInterop, LargeResponsesUseWideReferencesOthersCanRead) {
    // Over 65,536 objects: object references and offsets take four bytes.
    RenderResult big = sampleResult();
    big.subresources.clear();
    // Each entry needs a dictionary, an address, a size and a duration of its own. No two entries
    // share one of these values, so even an encoder that stores equal values once writes at least
    // 80,000 objects.
    for (int i = 0; i < 20000; ++i) {
        big.subresources.push_back({"/r/" + std::to_string(i), "img", i - 10000, i / 4.0});
    }
    // 70,000 bytes also exceed what a two-byte length can express.
    big.screenshotPNG = std::vector<std::uint8_t>(70000, 0xAB);
    TempDir dir;
    const auto file = dir.path / "big.bin";
    const auto bytes = wire::encode(wire::Response::from(big));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::string out = runCommand(
        "python3 -c \"import plistlib, sys; d = plistlib.load(open(sys.argv[1], 'rb')); "
        "s = d['subresources']; print(len(s), s[0]['transferSizeBytes'], s[-1]['url'], s[-1]['durationMS'], "
        "len(d['screenshotPNG']))\" '" + file.string() + "'");
    // The first size is 0 - 10000, and the last entry has the index 19999 and the duration 19999 /
    // 4 = 4999.75.
    EXPECT_EQ(out, "20000 -10000 /r/19999 4999.75 70000\n");
    const RenderResult back = wire::decodeResponse(bytes).result();
    ASSERT_EQ(back.subresources.size(), 20000u);
    // A sample from the middle, where a shifted or truncated reference would bring up a
    // neighbouring entry's values.
    EXPECT_EQ(back.subresources[12345], big.subresources[12345]);
}
