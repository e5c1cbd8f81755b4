// The exported files as the real consumers read them: nginx and Apache check throwaway
// configurations that include them (-t only; nothing listens), Node.js loads the Next.js module,
// and Python's csv module reads the Cloudflare list. Scripts/setup installs all four tools; a
// test skips, saying which tool is missing, only on a machine without it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../TesselExportTests/ExportTestSupport.h"
#include "RedirectTestSupport.h"
#include "TesselDiff/RedirectFormat.h"

namespace tessel::diff {
namespace {

using exporting::testing::CommandResult;
using exporting::testing::findTool;
using exporting::testing::quoted;
using exporting::testing::readFile;
using exporting::testing::run;
using exporting::testing::ScratchDir;
using exporting::testing::writeFile;
using testing::entry;
using testing::mapOf;
using testing::sampleMap;

// The macro expands to a declaration and an if, so it has to stand as a plain statement in the
// test body. GTEST_SKIP returns from the function it is written in, which is why this is a macro
// and not a helper: inside a helper it would leave the helper and the test would run on with an
// empty tool path.
#define REQUIRE_TOOL(variable, name)                                                         \
    const std::string variable = findTool(name);                                             \
    if (variable.empty()) GTEST_SKIP() << name << " is not installed (Scripts/setup installs it)"

// A map full of characters that mean something to one syntax or another, on two hosts, with
// case variants: what every consumer must still read as written.
RedirectMap hostileMap() {
    // /Foo and /FOO share the target /x while /foo goes to /y, so a consumer that compares without
    // case sees one key with two answers, and /Bar -> /bar would look like a redirect onto itself.
    // The dot in /a.b and the signs in /re(g)[e]{x}|^*+?$ are regex syntax, $5 could be read as a
    // capture group, and :name* is a path parameter in Next.js. /a on two.test brings in the
    // second host.
    return mapOf({entry("/a.b", "/x"), entry("/Foo", "/x"), entry("/foo", "/y"), entry("/FOO", "/x"),
                  entry("/q\"uote\\d", "/z\"\\"), entry("/re(g)[e]{x}|^*+?$", "/preis$5"),
                  entry("/:name*", "/(.*)"), entry("/komma,feld", "/ziel,zwei"), entry("/straße", "/strasse"),
                  entry("/a", "/b", 1.0, "two.test", "two.test"), entry("/Bar", "/bar")});
}

// ---- nginx ----

CommandResult nginxTest(const std::string& nginx, const ScratchDir& dir, const std::string& redirects) {
    // The name must match the include in the wrapper below. nginx resolves a relative include
    // against the folder of the main configuration, so both files go into the same scratch folder.
    writeFile(dir.file("redirects.conf"), redirects);
    // Every file nginx opens lies in the scratch folder, so the check also runs as a normal
    // user: -e for the error log it opens before reading the configuration, access_log for the
    // server block's default one.
    writeFile(dir.file("wrapper.conf"), "pid " + dir.file("nginx.pid") + ";\nerror_log " + dir.file("error.log") +
                                            ";\nevents {}\nhttp {\n    access_log " + dir.file("access.log") +
                                            ";\n    include redirects.conf;\n}\n");
    // With -t nginx parses the configuration, reports and exits. It reports on standard error, so
    // the callers' searches in the output depend on run capturing that stream as well.
    return run(nginx + " -t -p " + quoted(dir.file("")) + " -c " + quoted(dir.file("wrapper.conf")) + " -e " +
               quoted(dir.file("error.log")));
}

// An nginx map compares its string keys without regard to case and refuses a repeated key even
// when both values are equal. So /Foo and /foo have to be kept apart by the export both when their
// targets differ and when they are the same, and each situation has a case here.
TEST(RedirectToolTest, NginxAcceptsTheExportedMaps) {
    REQUIRE_TOOL(nginx, "nginx");
    const struct {
        const char* name;
        RedirectMap map;
    } cases[] = {
        {"the sample", sampleMap()},
        {"two targets for /Foo and /foo", mapOf({entry("/Foo", "/x"), entry("/foo", "/y")})},
        {"one target for /Foo and /foo", mapOf({entry("/Foo", "/x"), entry("/foo", "/x")})},
        {"escapes, case variants and two hosts", hostileMap()},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const CommandResult result = nginxTest(nginx, dir, c.map.exportAs(RedirectFormat::nginx, {}));
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.output;
        // nginx prints this line at the end of a passed test, after the separate message about the
        // syntax, so it covers more than parsing.
        EXPECT_NE(result.output.find("test is successful"), std::string::npos) << c.name << "\n" << result.output;
    }
}

// nginx refuses to load a map whose hash buckets are too small for one of its keys, so the
// exported text has to bring sizes that suit its own longest address. The cases go from one key of
// 55 bytes to 20,000 keys, and then to an address that cannot be written as a key at all.
TEST(RedirectToolTest, NginxHoldsTheMapsOwnKeysWhateverTheirLengthAndNumber) {
    REQUIRE_TOOL(nginx, "nginx");
    // The number comes first so that padding cannot make two paths equal: longPath(60, 7) is "/7-"
    // followed by 57 times x. The longest prefix, "/19999-", has 7 bytes, far below the smallest
    // length used, so resize pads and does not cut.
    const auto longPath = [](std::size_t bytes, int n) {
        std::string path = "/" + std::to_string(n) + "-";
        path.resize(bytes, 'x');
        return path;
    };
    const struct {
        const char* name;
        std::size_t bytes;
        int count;
        // True where the address must be named in a comment of the export instead of becoming a
        // key. nginx reads its configuration through a buffer of 4096 bytes that a single word has
        // to fit, which 3,900 bytes do and 5,000 do not.
        bool listedAsTooLong;
    } cases[] = {
        {"one 55-byte address", 55, 1, false},
        {"a 300-byte address", 300, 1, false},
        {"a 3,900-byte address", 3900, 1, false},
        {"20,000 addresses of 60 bytes", 60, 20000, false},
        {"an address beyond nginx's word buffer", 5000, 1, true},
    };
    for (const auto& c : cases) {
        // The short entry goes along in each case, to show below that an address set aside for its
        // length does not take its neighbours with it.
        std::vector<RedirectEntry> entries = {entry("/kurz", "/neu")};
        for (int i = 0; i < c.count; ++i) entries.push_back(entry(longPath(c.bytes, i), "/z" + std::to_string(i)));
        RedirectMapGenerator::Options options;
        // Entries that follow a common rule can be folded into one pattern, as the /blog entries
        // of sampleMap are. Here each address has to stay a literal key, or its length and number
        // would put no load on the map.
        options.foldsPatterns = false;
        const std::string text = mapOf(entries, options).exportAs(RedirectFormat::nginx, {});
        ScratchDir dir;
        const CommandResult result = nginxTest(nginx, dir, text);
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.output;
        // The "(1," in the heading also pins the count: one address is set aside, and /kurz is not
        // counted with it.
        EXPECT_EQ(text.find("# Zu lang für eine nginx-Map (1,") != std::string::npos, c.listedAsTooLong) << c.name;
        EXPECT_NE(text.find("    \"/kurz\" \"/neu\";\n"), std::string::npos) << c.name;
    }
}

TEST(RedirectToolTest, NginxRefusesStringKeysThatDifferOnlyInCase) {
    // The check itself: written naively, the two keys make nginx fail.
    REQUIRE_TOOL(nginx, "nginx");
    // This proves that the tests above can fail. If nginx accepted these two keys, its accepting
    // the exported maps would say nothing about how they treat case.
    ScratchDir dir;
    const CommandResult result =
        nginxTest(nginx, dir, "map $request_uri $r {\n    default \"\";\n    \"/Foo\" \"/x\";\n    \"/foo\" \"/y\";\n}\n");
    EXPECT_NE(result.status, 0) << result.output;
    // A mistake in the wrapper would give a failing status too, so the message is checked to make
    // sure that the duplicate key is the cause.
    EXPECT_NE(result.output.find("conflicting parameter"), std::string::npos) << result.output;
}

TEST(RedirectToolTest, NginxAcceptsRandomMapsWithCaseVariantsOnSeveralHosts) {
    REQUIRE_TOOL(nginx, "nginx");
    // A fixed seed, with the raw numbers reduced by % instead of a standard distribution, gives
    // the same maps on each platform, because the sequence of mt19937 is set by the standard and
    // that of the distributions is not.
    std::mt19937 random(7);
    const std::vector<std::string> segments = {"a", "A", "b", "B", "shop", "Shop", "SHOP"};
    const std::vector<std::string> hosts = {"one.test", "two.test", "three.test"};
    for (int round = 0; round < 5; ++round) {
        std::vector<RedirectEntry> entries;
        for (int i = 0; i < 60; ++i) {
            std::string from;
            // depth is drawn once, in the initialiser, and is 1 or 2. Seven segments give 7 + 49 =
            // 56 paths per host, so 60 entries over three hosts bring many case variants, and the
            // same address may come up twice with different targets.
            for (std::size_t d = 0, depth = 1 + random() % 2; d < depth; ++d) {
                from += "/" + segments[random() % segments.size()];
            }
            const std::string& host = hosts[random() % hosts.size()];
            // The target is the source behind one of four prefixes, for example /shop/A ->
            // /n2/shop/A. Entries that draw the same prefix share a rewrite that can be folded
            // into a pattern.
            entries.push_back(entry(from, "/n" + std::to_string(random() % 4) + from, 1.0, host, host));
        }
        RedirectMapGenerator::Options options;
        // Few entries share a host, a leading segment and a target prefix, so a low support is
        // what lets patterns appear next to literal keys.
        options.patternMinimumSupport = 2;
        ScratchDir dir;
        const std::string text = mapOf(entries, options).exportAs(RedirectFormat::nginx, {});
        const CommandResult result = nginxTest(nginx, dir, text);
        EXPECT_EQ(result.status, 0) << result.output << "\n" << text;
    }
}

// ---- Apache ----

CommandResult apacheTest(const std::string& apachectl, const ScratchDir& dir, const std::string& htaccess) {
    const std::string modules = "/usr/lib/apache2/modules/";
    // Apache reads .htaccess files while it serves a request, not during -t. The configuration
    // below therefore includes this one explicitly, inside a Directory section, so that its rules
    // are parsed in the context they are written for.
    writeFile(dir.file(".htaccess"), htaccess);
    std::filesystem::create_directories(dir.file("site"));
    // Apache does not start without a processing module, hence mpm_event, and a directive whose
    // module is not loaded is a syntax error. RedirectMatch comes from mod_alias and the Rewrite
    // directives from mod_rewrite.
    writeFile(dir.file("apache.conf"),
              "ServerRoot \"" + dir.file("") + "\"\nServerName localhost\nPidFile \"" + dir.file("httpd.pid") +
                  "\"\nErrorLog \"" + dir.file("error.log") + "\"\n"
                  "LoadModule mpm_event_module " + modules + "mod_mpm_event.so\n"
                  "LoadModule authz_core_module " + modules + "mod_authz_core.so\n"
                  "LoadModule alias_module " + modules + "mod_alias.so\n"
                  "LoadModule rewrite_module " + modules + "mod_rewrite.so\n"
                  "<Directory \"" + dir.file("site") + "\">\nInclude \"" + dir.file(".htaccess") + "\"\n</Directory>\n");
    // apache2ctl reads Debian's envvars, which point at system folders a normal user cannot
    // write; this one keeps its run and lock folders in the scratch folder.
    const passwd* user = ::getpwuid(::geteuid());
    // getpwuid returns null for a user id without an account entry, as can happen in a container.
    const std::string name = user ? user->pw_name : "root";
    writeFile(dir.file("envvars"), "export APACHE_RUN_USER=" + name + "\nexport APACHE_RUN_GROUP=" + name +
                                       "\nexport APACHE_RUN_DIR=" + dir.file("run") + "\nexport APACHE_LOCK_DIR=" +
                                       dir.file("lock") + "\nexport APACHE_LOG_DIR=" + dir.file("") +
                                       "\nexport APACHE_PID_FILE=" + dir.file("httpd.pid") + "\n");
    // The assignment in front of the command reaches apache2ctl alone and leaves the environment
    // of the test process unchanged.
    return run("APACHE_ENVVARS=" + quoted(dir.file("envvars")) + " " + apachectl + " -t -f " +
               quoted(dir.file("apache.conf")));
}

TEST(RedirectToolTest, ApacheAcceptsTheExportedRules) {
    REQUIRE_TOOL(apachectl, "apache2ctl");
    // The control script can be present while the modules are elsewhere or absent. Without this
    // check each LoadModule line would fail and look like an error in the exported rules.
    if (::access("/usr/lib/apache2/modules/mod_alias.so", R_OK) != 0) {
        GTEST_SKIP() << "Apache's modules are not in /usr/lib/apache2/modules (Scripts/setup installs apache2)";
    }
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"the sample", sampleMap().exportAs(RedirectFormat::apache, {}), true},
        {"escapes, case variants and two hosts", hostileMap().exportAs(RedirectFormat::apache, {}), true},
        {"no rules", mapOf({}).exportAs(RedirectFormat::apache, {}), true},
        // The check itself: an unbalanced group does not compile.
        {"a broken expression", "RedirectMatch 301 \"^/a(\" \"/b\"\n", false},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const CommandResult result = apacheTest(apachectl, dir, c.text);
        // Both checks compare with the expected outcome, so the broken expression has to fail by
        // message and by status, while the empty map has to pass as a file that can still be
        // included.
        EXPECT_EQ(result.output.find("Syntax OK") != std::string::npos, c.accepted) << c.name << "\n" << result.output;
        EXPECT_EQ(result.status == 0, c.accepted) << c.name << "\n" << result.output;
    }
    // Apache's acceptance shows that the rules compile, not what they do. These two lines pin the
    // meaning: ^/alt$ leaves /alt/x alone, and $1 carries the rest of the path, so /blog/a leads
    // to /magazin/a.
    const std::string golden = sampleMap().exportAs(RedirectFormat::apache, {});
    EXPECT_NE(golden.find("RedirectMatch 301 \"^/alt$\" \"/neu\"\n"), std::string::npos);
    EXPECT_NE(golden.find("RedirectMatch 301 \"^/blog/(.*)$\" \"/magazin/$1\"\n"), std::string::npos);
}

// ---- Next.js ----

CommandResult loadNextConfig(const std::string& node, const ScratchDir& dir, const std::string& module) {
    writeFile(dir.file("next.config.js"), module);
    // With -e, node resolves "./" against the working folder, hence the cd. The script is inside
    // single quotes for the shell and so uses double quotes itself. A module that does not load
    // ends node with a failing status.
    return run("cd " + quoted(dir.file("")) + " && " + node +
               " -e 'require(\"./next.config.js\").redirects().then(r=>console.log(JSON.stringify(r)))'");
}

TEST(RedirectToolTest, NodeLoadsTheNextConfiguration) {
    REQUIRE_TOOL(node, "node");
    const struct {
        int status;
        // 301 and 302 are expressed by the permanent flag, while 303 has no such form and must be
        // written as statusCode.
        const char* clause;
    } cases[] = {{301, "\"permanent\":true"}, {302, "\"permanent\":false"}, {303, "\"statusCode\":303"}};
    for (const auto& c : cases) {
        ScratchDir dir;
        const CommandResult result = loadNextConfig(node, dir, sampleMap(c.status).exportAs(RedirectFormat::nextJS, {}));
        EXPECT_EQ(result.status, 0) << result.output;
        // The whole text can be compared because JSON.stringify keeps the order in which
        // properties were written. The three /blog entries arrive as a single rule whose :rest*
        // stands for the remaining segments on both sides.
        EXPECT_EQ(result.output, std::string("[{\"source\":\"/alt\",\"destination\":\"/neu\",") + c.clause +
                                     "},{\"source\":\"/blog/:rest*\",\"destination\":\"/magazin/:rest*\"," + c.clause +
                                     "}]\n");
    }
    // Every character arrives as written: the JSON strings carry the Next.js escapes unchanged.
    ScratchDir dir;
    // The backslash in the first source is escaped twice: Next.js path syntax makes two of it, and
    // JSON.stringify prints those as four. The : and * each get one backslash for Next.js, printed
    // as two. The quote needs JSON escaping alone. The output does not follow the input order:
    // /:name* is given second and comes first.
    const RedirectMap map = mapOf({entry("/q\"uote\\d", "/z\t\x01"), entry("/:name*", "/ä")});
    const CommandResult result = loadNextConfig(node, dir, map.exportAs(RedirectFormat::nextJS, {}));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, R"([{"source":"/\\:name\\*","destination":"/ä","permanent":true},)"
                             R"({"source":"/q\"uote\\\\d","destination":"/z\t\u0001","permanent":true}])"
                             "\n");
}

// ---- Cloudflare ----

TEST(RedirectToolTest, PythonsCSVModuleReadsTheCloudflareList) {
    REQUIRE_TOOL(python, "python3");
    ScratchDir dir;
    RedirectMap map = sampleMap();
    writeFile(dir.file("sample.csv"), map.exportAs(RedirectFormat::cloudflare, {}));
    // A comma and a quote inside fields are what CSV quoting is for. Without it the comma would
    // split the source and the row would have eight fields.
    writeFile(dir.file("comma.csv"), mapOf({entry("/a,b", "/c\"d")}).exportAs(RedirectFormat::cloudflare, {}));
    // One line per row: the number of fields, then the fields between | signs.
    writeFile(dir.file("read.py"), "import csv, sys\n"
                                   "for name in sys.argv[1:]:\n"
                                   "    with open(name, newline='', encoding='utf-8') as f:\n"
                                   "        for row in csv.reader(f):\n"
                                   "            print(str(len(row)) + ':' + '|'.join(row))\n");
    const CommandResult result =
        run(python + " " + quoted(dir.file("read.py")) + " " + quoted(dir.file("sample.csv")) + " " +
            quoted(dir.file("comma.csv")));
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string header =
        "7:source|target|status|preserve_query_string|include_subdomains|subpath_matching|preserve_path_suffix\n";
    // A pattern has no wildcard in this list: /blog/(.*) becomes the plain address /blog with
    // subpath_matching and preserve_path_suffix set to true, while a literal entry has both false.
    EXPECT_EQ(result.output, header +
                                 "7:https://example.test/alt|https://example.test/neu|301|true|false|false|false\n"
                                 "7:https://example.test/blog|https://example.test/magazin|301|true|false|true|true\n" +
                                 header + "7:https://example.test/a,b|https://example.test/c\"d|301|true|false|false|false\n");
}

}  // namespace
}  // namespace tessel::diff
