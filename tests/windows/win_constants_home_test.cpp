// Windows' documented numbers have one home, windows/core/win_constants/:
// a source file elsewhere under windows/ that defines a constant of the same
// name again holds a copy that can drift from the shared one. The test reads
// the source tree, collects the names the shared headers define, and fails
// on any other definition of one of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A constant definition: `constexpr <type> <name> =` or `{`, with any of
// inline or static before it.
const std::regex definition(R"(constexpr\s+[A-Za-z0-9_:]+\s+([a-z][a-z0-9_]*)\s*(=|\{))");

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without its comments, so that a commented example is no
// definition. String literals hold no constexpr in these sources.
std::string without_comments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::string> defined_names(const fs::path& path) {
    const std::string text = without_comments(read_text(path));
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), definition); it != std::sregex_iterator();
         ++it)
        names.push_back((*it)[1].str());
    return names;
}

bool is_source(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".cpp" || extension == ".h";
}

fs::path source_root() {
    return fs::path(BRANOX_SOURCE_DIR) / "windows";
}
fs::path shared_folder() {
    return source_root() / "core" / "win_constants";
}

// The shared headers whose names are bare in namespace windows; a header of
// a nested namespace (hresult::ok) names nothing a local constant can copy
// by accident.
std::vector<fs::path> bare_name_headers() {
    std::vector<fs::path> headers;
    for (const auto& entry : fs::directory_iterator(shared_folder()))
        if (is_source(entry.path()) &&
            read_text(entry.path()).find("namespace windows::") == std::string::npos)
            headers.push_back(entry.path());
    return headers;
}

TEST(WinConstantsHome, SharedHeadersDefineEachNameOnce) {
    std::map<std::string, std::string> homes;
    std::vector<std::string> twice;
    for (const fs::path& header : bare_name_headers()) {
        for (const std::string& name : defined_names(header)) {
            const auto [it, added] = homes.emplace(name, header.filename().string());
            if (!added) twice.push_back(name + " in " + it->second + " and " + header.filename().string());
        }
    }
    EXPECT_GT(homes.size(), 500u) << "the shared headers were not found under " << shared_folder();
    EXPECT_TRUE(twice.empty()) << ::testing::PrintToString(twice);
}

TEST(WinConstantsHome, NoFileOutsideTheSharedHeadersDefinesTheirNames) {
    std::set<std::string> shared;
    for (const fs::path& header : bare_name_headers())
        for (const std::string& name : defined_names(header))
            shared.insert(name);
    ASSERT_FALSE(shared.empty()) << "no shared header under " << shared_folder();

    std::vector<std::string> copies;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source_root())) {
        if (!entry.is_regular_file() || !is_source(entry.path())) continue;
        if (entry.path().parent_path() == shared_folder()) continue;
        ++files;
        for (const std::string& name : defined_names(entry.path()))
            if (shared.count(name) != 0)
                copies.push_back(fs::relative(entry.path(), source_root()).string() + ": " + name);
    }
    EXPECT_GT(files, 100u) << "the windows/ sources were not found under " << source_root();
    EXPECT_TRUE(copies.empty()) << "defined again outside windows/core/win_constants/:\n"
                                << ::testing::PrintToString(copies);
}

} // namespace
