// The layering of src/ and tools/: every #include "layer/..." of a source
// file must name its own layer or one below it. The order, lowest first:
//   base < numeric < pvalue < stats < study < {input, output} < analysis < app
// input and output are peers and never include each other. The build links
// one library per layer in the same order (cmake/layers.cmake), so an include
// against the order would also be a link against it.
// Within the order, some headers are refused to some layers: the statistics
// layers (numeric, pvalue, stats) return their results and never print, so
// they never include the console. And a file under src/ is never named like a
// test (*_test.*): tests live in tests/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::set<std::string>>& allowedIncludes() {
    static const std::map<std::string, std::set<std::string>> allowed = [] {
        std::map<std::string, std::set<std::string>> a;
        a["base"] = {"base"};
        a["numeric"] = {"numeric", "base"};
        a["pvalue"] = {"pvalue", "numeric", "base"};
        a["stats"] = {"stats", "pvalue", "numeric", "base"};
        a["study"] = {"study", "stats", "pvalue", "numeric", "base"};
        a["input"] = {"input", "study", "stats", "pvalue", "numeric", "base"};
        a["output"] = {"output", "study", "stats", "pvalue", "numeric", "base"};
        a["analysis"] = {"analysis", "input", "output", "study", "stats", "pvalue", "numeric", "base"};
        a["app"] = {"app", "analysis", "input", "output", "study", "stats", "pvalue", "numeric", "base"};
        // The tools stand beside the program: they may use the readers, the
        // records and the statistics, never the gene loop or the run sequence.
        a["tools"] = {"input", "output", "study", "stats", "pvalue", "numeric", "base"};
        return a;
    }();
    return allowed;
}

// Headers a layer may not include although their layer is below it.
const std::map<std::string, std::set<std::string>>& refusedHeaders() {
    static const std::map<std::string, std::set<std::string>> refused = [] {
        const std::set<std::string> console = {"base/console.h", "base/console_sink.h"};
        std::map<std::string, std::set<std::string>> r;
        r["numeric"] = console;
        r["pvalue"] = console;
        r["stats"] = console;
        return r;
    }();
    return refused;
}

struct Violation {
    std::string file;
    int line;
    std::string included;
};

// The path named by a line `#include "folder/..."` (blanks allowed around
// the #), or "" for any other line.
std::string includedPath(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos || text[i] != '#') return "";
    i = text.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || text.compare(i, 7, "include") != 0) return "";
    i = text.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || text[i] != '"') return "";
    const std::size_t slash = text.find('/', i + 1);
    const std::size_t quote = text.find('"', i + 1);
    if (slash == std::string::npos || quote == std::string::npos || slash > quote) return "";
    for (std::size_t k = i + 1; k < slash; ++k)
        if (!((text[k] >= 'a' && text[k] <= 'z') || text[k] == '_')) return "";
    return text.substr(i + 1, quote - i - 1);
}

// Project includes of one file naming a layer above its own or a header
// refused to its layer.
std::vector<Violation> checkFile(const fs::path& file, const std::string& layer) {
    const auto& allowed = allowedIncludes().at(layer);
    const auto refused = refusedHeaders().find(layer);
    std::vector<Violation> found;
    std::ifstream in(file);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        const std::string path = includedPath(text);
        const std::string target = path.substr(0, path.find('/'));
        if (target.empty() || !allowedIncludes().count(target) || target == "tools") continue;  // not a layer
        if (!allowed.count(target) || (refused != refusedHeaders().end() && refused->second.count(path)))
            found.push_back({file.string(), number, text});
    }
    return found;
}

// A source file named like a test ("x_test.cpp", "x_test.h").
bool namedLikeATest(const fs::path& file) {
    const std::string stem = file.stem().string();
    return stem.size() >= 5 && stem.compare(stem.size() - 5, 5, "_test") == 0;
}

std::vector<Violation> checkTree(const fs::path& root) {
    std::vector<Violation> all;
    for (const auto& [layer, unused] : allowedIncludes()) {
        const fs::path dir = layer == "tools" ? root / "tools" : root / "src" / layer;
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (layer != "tools" && entry.is_regular_file() && namedLikeATest(entry.path()))
                all.push_back({entry.path().string(), 0, "a file under src/ named like a test"});
            const auto ext = entry.path().extension();
            if (ext != ".h" && ext != ".cpp") continue;
            auto found = checkFile(entry.path(), layer);
            all.insert(all.end(), found.begin(), found.end());
        }
    }
    return all;
}

}  // namespace

TEST(Layering, EveryIncludeNamesItsOwnLayerOrOneBelow) {
    const auto violations = checkTree(TINDLE_SOURCE_DIR);
    for (const auto& v : violations)
        ADD_FAILURE() << v.file << ":" << v.line << ": " << v.included;
    EXPECT_TRUE(violations.empty());
}

TEST(Layering, SrcHoldsOnlyTheKnownLayers) {
    for (const auto& entry : fs::directory_iterator(fs::path(TINDLE_SOURCE_DIR) / "src")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(allowedIncludes().count(name) && name != "tools")
            << "src/" << name << " is not a layer of the layering check";
    }
}

// The check itself: a lower layer including a higher one, a header refused to
// a layer and a source file named like a test are found, in a small tree
// written for the purpose.
TEST(Layering, FindsAnIncludeAgainstTheOrder) {
    const fs::path root = fs::temp_directory_path() / "tindle_layering_test";
    fs::remove_all(root);
    for (const auto& [layer, unused] : allowedIncludes())
        fs::create_directories(layer == "tools" ? root / "tools" : root / "src" / layer);
    std::ofstream(root / "src" / "stats" / "a.cpp") << "#include \"pvalue/x.h\"\n#include \"analysis/y.h\"\n";
    std::ofstream(root / "src" / "input" / "b.h") << "  #  include \"output/z.h\"\n";
    std::ofstream(root / "src" / "numeric" / "c.cpp") << "#include \"base/errors.h\"\n#include <vector>\n";
    std::ofstream(root / "tools" / "t.cpp") << "#include \"app/run.h\"\n#include \"stats/q.h\"\n";
    // The console: refused to pvalue, allowed to output and to the tools.
    std::ofstream(root / "src" / "pvalue" / "d.h") << "#include \"base/errors.h\"\n#include \"base/console.h\"\n";
    std::ofstream(root / "src" / "stats" / "e.cpp") << "#include \"base/console_sink.h\"\n";
    std::ofstream(root / "src" / "output" / "f.cpp") << "#include \"base/console.h\"\n";
    std::ofstream(root / "tools" / "u.cpp") << "#include \"base/console.h\"\n";
    // Named like a test: under src/ whatever the extension, not in tools/;
    // a name merely ending in "test" is not.
    std::ofstream(root / "src" / "stats" / "score_test.cpp") << "\n";
    std::ofstream(root / "src" / "stats" / "score_test.h") << "\n";
    std::ofstream(root / "src" / "numeric" / "latest.cpp") << "\n";
    std::ofstream(root / "tools" / "tool_test.cpp") << "\n";
    const auto violations = checkTree(root);
    fs::remove_all(root);
    std::set<std::string> found;
    for (const auto& v : violations)
        found.insert(fs::path(v.file).filename().string() + ":" + std::to_string(v.line));
    EXPECT_EQ(found, (std::set<std::string>{"a.cpp:2", "b.h:1", "t.cpp:1", "d.h:2", "e.cpp:1", "score_test.cpp:0",
                                            "score_test.h:0"}));
}
