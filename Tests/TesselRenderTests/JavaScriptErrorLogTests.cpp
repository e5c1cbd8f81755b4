/*
 * Checks how script error reports from a page become log entries, and back. Parsing a raw report
 * body is lenient: a body it can't use gives no entry, and an unusable position is dropped on its
 * own. Decoding an entry from JSON is strict and throws DecodingError for a missing message or an
 * unknown source. The last test ties the injected script's text to the handler name it calls. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <TesselRender/JavaScriptErrorLog.h>

using namespace tessel::render;
using nlohmann::json;

// A report needs a known source and a text message; without either there is no entry. The url,
// line and column fall away one by one, so a bad position never costs the message. Numbers are cut
// toward zero: 12.9 gives 12 and -3.7 gives -3, while 1e300 fits no 64-bit integer and leaves the
// line absent.
TEST(JavaScriptErrorLog, ParseReadsWellFormedReportsOnly) {
    const struct {
        const char* name;
        json body;
        std::optional<JavaScriptErrorEntry> entry;
    } cases[] = {
        {"console.error with two arguments", json{{"source", "console.error"}, {"message", "a 1"}},
         JavaScriptErrorEntry{JavaScriptErrorSource::consoleError, "a 1", std::nullopt, std::nullopt, std::nullopt}},
        {"console.error without arguments", json{{"source", "console.error"}, {"message", ""}},
         JavaScriptErrorEntry{JavaScriptErrorSource::consoleError, "", std::nullopt, std::nullopt, std::nullopt}},
        {"uncaught error with position",
         json{{"source", "window.onerror"}, {"message", "Uncaught Error: x"}, {"url", "https://a.test/app.js"},
              {"line", 12}, {"column", 5}},
         JavaScriptErrorEntry{JavaScriptErrorSource::uncaughtException, "Uncaught Error: x", "https://a.test/app.js", 12,
                              5}},
        {"line cut toward zero", json{{"source", "window.onerror"}, {"message", "m"}, {"line", 12.9}, {"column", -3.7}},
         JavaScriptErrorEntry{JavaScriptErrorSource::uncaughtException, "m", std::nullopt, 12, -3}},
        {"null members are absent",
         json{{"source", "window.onerror"}, {"message", "m"}, {"url", nullptr}, {"line", nullptr}, {"column", nullptr}},
         JavaScriptErrorEntry{JavaScriptErrorSource::uncaughtException, "m", std::nullopt, std::nullopt, std::nullopt}},
        {"members of another type are absent",
         json{{"source", "window.onerror"}, {"message", "m"}, {"url", 7}, {"line", "12"}, {"column", true}},
         JavaScriptErrorEntry{JavaScriptErrorSource::uncaughtException, "m", std::nullopt, std::nullopt, std::nullopt}},
        {"a line beyond 64 bits is absent", json{{"source", "window.onerror"}, {"message", "m"}, {"line", 1e300}},
         JavaScriptErrorEntry{JavaScriptErrorSource::uncaughtException, "m", std::nullopt, std::nullopt, std::nullopt}},
        {"console.warn gives no entry", json{{"source", "console.warn"}, {"message", "m"}}, std::nullopt},
        {"a numeric message gives no entry", json{{"source", "console.error"}, {"message", 3}}, std::nullopt},
        {"a missing message gives no entry", json{{"source", "console.error"}}, std::nullopt},
        {"a missing source gives no entry", json{{"message", "m"}}, std::nullopt},
        {"a text body gives no entry", json("console.error"), std::nullopt},
        {"a list body gives no entry", json::array({"console.error", "m"}), std::nullopt},
    };
    // All rows share this one expectation, so the row's name is streamed to tell which body
    // failed.
    for (const auto& c : cases) EXPECT_EQ(JavaScriptErrorLog::parse(c.body), c.entry) << c.name;
}

TEST(JavaScriptErrorLog, EntryCodingLeavesOutAbsentPositions) {
    const JavaScriptErrorEntry bare{JavaScriptErrorSource::consoleError, "a 1", std::nullopt, std::nullopt,
                                    std::nullopt};
    const json coded = bare;
    // Whole objects are compared, so a url, line or column written as null would fail here too:
    // absent values must leave no key behind.
    EXPECT_EQ(coded, (json{{"source", "console.error"}, {"message", "a 1"}}));
    EXPECT_EQ(coded.get<JavaScriptErrorEntry>(), bare);

    const json withoutLine{{"source", "window.onerror"}, {"message", "m"}, {"column", 4}};
    EXPECT_EQ(withoutLine.get<JavaScriptErrorEntry>().line, std::nullopt);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_THROW((json{{"source", "window.onerror"}}).get<JavaScriptErrorEntry>(), DecodingError);
    // An unknown source throws here, whereas parse answers one with an empty optional.
    EXPECT_THROW((json{{"source", "console.log"}, {"message", "m"}}).get<JavaScriptErrorEntry>(), DecodingError);
}

TEST(JavaScriptErrorLog, InjectedScriptCallsTheBindingByItsName) {
    const std::string& script = JavaScriptErrorLog::injectedScript();
    EXPECT_EQ(JavaScriptErrorLog::messageHandlerName, "tesselConsole");
    // The handler name is checked both as a constant and inside the script text, so renaming it in
    // one place alone fails the test.
    EXPECT_NE(script.find("window.tesselConsole;"), std::string::npos);
    EXPECT_NE(script.find("window.top !== window"), std::string::npos);
    EXPECT_NE(script.find("return false;"), std::string::npos);
    // Addresses are compared, not texts: repeated calls must hand out the same string object.
    EXPECT_EQ(&script, &JavaScriptErrorLog::injectedScript());
}
