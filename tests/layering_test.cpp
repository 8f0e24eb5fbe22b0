// The layering of src/ and tools/: every #include "layer/..." of a source
// file must name its own layer or one below it. The order, lowest first:
//   base < numeric < pvalue < stats < study < {input, output} < analysis < app
// input and output are peers and never include each other. The build links
// one library per layer in the same order (cmake/layers.cmake), so an include
// against the order would also be a link against it.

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

struct Violation {
    std::string file;
    int line;
    std::string included;
};

// The folder named by a line `#include "folder/..."` (blanks allowed around
// the #), or "" for any other line.
std::string includedFolder(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos || text[i] != '#') return "";
    i = text.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || text.compare(i, 7, "include") != 0) return "";
    i = text.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || text[i] != '"') return "";
    const std::size_t slash = text.find('/', i + 1);
    const std::size_t quote = text.find('"', i + 1);
    if (slash == std::string::npos || quote == std::string::npos || slash > quote) return "";
    const std::string folder = text.substr(i + 1, slash - i - 1);
    for (char c : folder)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return "";
    return folder;
}

// Layers named by the project includes of one file.
std::vector<Violation> checkFile(const fs::path& file, const std::string& layer) {
    const auto& allowed = allowedIncludes().at(layer);
    std::vector<Violation> found;
    std::ifstream in(file);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        const std::string target = includedFolder(text);
        if (target.empty() || !allowedIncludes().count(target) || target == "tools") continue;  // not a layer
        if (!allowed.count(target)) found.push_back({file.string(), number, text});
    }
    return found;
}

std::vector<Violation> checkTree(const fs::path& root) {
    std::vector<Violation> all;
    for (const auto& [layer, unused] : allowedIncludes()) {
        const fs::path dir = layer == "tools" ? root / "tools" : root / "src" / layer;
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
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

// The check itself: a lower layer including a higher one is found, in a
// small tree written for the purpose.
TEST(Layering, FindsAnIncludeAgainstTheOrder) {
    const fs::path root = fs::temp_directory_path() / "tindle_layering_test";
    fs::remove_all(root);
    for (const auto& [layer, unused] : allowedIncludes())
        fs::create_directories(layer == "tools" ? root / "tools" : root / "src" / layer);
    std::ofstream(root / "src" / "stats" / "a.cpp") << "#include \"pvalue/x.h\"\n#include \"analysis/y.h\"\n";
    std::ofstream(root / "src" / "input" / "b.h") << "  #  include \"output/z.h\"\n";
    std::ofstream(root / "src" / "numeric" / "c.cpp") << "#include \"base/errors.h\"\n#include <vector>\n";
    std::ofstream(root / "tools" / "t.cpp") << "#include \"app/run.h\"\n#include \"stats/q.h\"\n";
    const auto violations = checkTree(root);
    fs::remove_all(root);
    std::set<std::string> found;
    for (const auto& v : violations)
        found.insert(fs::path(v.file).filename().string() + ":" + std::to_string(v.line));
    EXPECT_EQ(found, (std::set<std::string>{"a.cpp:2", "b.h:1", "t.cpp:1"}));
}
