// Every error text of the description reader with the position it reports.
//
// Each case text holds one '@' where the reader's cursor stands when it gives
// up; the '@' is taken out before parsing and its line and column (from 1) are
// the expected position. The cursor stands past a scalar value, the blanks
// after it and one comma; right after a '{' or '['; and on the '}' token of an
// entry that fails as a whole, past the blanks and comma behind it.
#include <gtest/gtest.h>

#include <string>

#include "description_fixture.h"
#include "qel/json.h"

namespace {

using catalog_test::base_keys;
using catalog_test::describe;
using catalog_test::one_variant;
using catalog_test::parse_outcome;

struct error_case_t {
    std::string text; // with '@' at the expected position
    std::string message;
};

// "Line l.c: message" for the '@' in `text`; `text` loses its '@'.
std::string expected_error(std::string& text, const std::string& message) {
    const size_t at = text.find('@');
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find('@', at + 1), std::string::npos) << text;
    text.erase(at, 1);
    int line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return "Line " + std::to_string(line) + "." + std::to_string(at - line_start + 1) + ": " + message;
}

std::string variant_with(const std::string& members) {
    return R"({"variants": [{"name": "V", "id": "v", )" + members;
}

const error_case_t reader_cases[] = {
    // The text ends inside an object or array.
    {R"({"name": "x"@)", "Unexpected end of data"},
    {R"({"mount": [@)", "Unexpected end of data"},
    {R"({"mount": [{"vpath": "C:\\"@)", "Unexpected end of data"},
    {R"({"vars": {"A": "1"@)", "Unexpected end of data"},
    {R"({"variants": [{"anchorfiles": ["A"@)", "Unexpected end of data"},
    // A scalar key holding an object or array.
    {R"({"name": [@1]})", "Expected value type for item 'name'"},
    {R"({"mips": {@}})", "Expected value type for item 'mips'"},
    {R"({"mount": [{"vpath": {@}}]})", "Expected value type for item 'vpath'"},
    {R"({"vars": {"A": [@]}})", "Expected value type for item 'A'"},
    {R"({"environment": {"PATH": {@}}})", "Expected value type for item 'PATH'"},
    // "vars" and "environment" must be objects.
    {R"({"vars": "x",@ "name": "n"})", "Expected object value for item 'vars'"},
    {R"({"environment": [@]})", "Expected object value for item 'environment'"},
    {R"({"mount": [{"vpath": "C:\\", "vars": 1@}]})", "Expected object value for item 'vars'"},
    // Entry and name lists must be arrays.
    {R"({"mount": {@}})", "Expected array value for item 'mount'"},
    {R"({"config": "x",@ "name": "n"})", "Expected array value for item 'config'"},
    {R"({"configutil": 1@})", "Expected array value for item 'configutil'"},
    {R"({"registry": null@})", "Expected array value for item 'registry'"},
    {R"({"dynamicfiles": true,@})", "Expected array value for item 'dynamicfiles'"},
    {R"({"idle": {@}})", "Expected array value for item 'idle'"},
    {R"({"filegroups": "g"@})", "Expected array value for item 'filegroups'"},
    {R"({"variants": {@}})", "Expected array value for item 'variants'"},
    {R"({"config": [{"options": {@}}]})", "Expected array value for item 'options'"},
    {variant_with(R"("files": "x"@}]})"), "Expected array value for item 'files'"},
    {variant_with(R"("reconstructions": 5,@ "files": []}]})"),
     "Expected array value for item 'reconstructions'"},
    {variant_with(R"("upgradeids": "v1"@}]})"), "Expected array value for item 'upgradeids'"},
    {variant_with(R"("anchorfiles": {@}}]})"), "Expected array value for item 'anchorfiles'"},
    {variant_with(R"("filegroups": "g"@}]})"), "Expected array value for item 'filegroups'"},
    {R"({"dynamicfiles": [{"contents": "line"@}]})", "Expected array value for item 'contents'"},
    {R"({"filegroups": [{"name": "g", "files": 0@}]})", "Expected array value for item 'files'"},
    {R"({"variants": [{"reconstructions": [{"files": {@}}]}]})", "Expected array value for item 'files'"},
    // Elements of entry arrays must be objects.
    {R"({"mount": [1,@ {}]})", "Epxected object value for item"},
    {R"({"variants": [[@]]})", "Epxected object value for item"},
    {R"({"config": [{"title": "t", "options": ["x"@]}]})", "Epxected object value for item"},
    {variant_with(R"("files": [null@]}]})"), "Epxected object value for item"},
    // Elements of name lists must be scalars.
    {variant_with(R"("anchorfiles": [{@}]}]})"), "Epxected value type for item"},
    {variant_with(R"("upgradeids": ["a", [@]]}]})"), "Epxected value type for item"},
    {variant_with(R"("filegroups": [{@}]}]})"), "Epxected value type for item"},
    {R"({"dynamicfiles": [{"contents": ["a", {@}]}]})", "Epxected value type for item"},
    // Unrecognized keys, one per container.
    {R"({"bogus": 1,@ "name": "n"})", "Unrecognized field 'bogus' in top level"},
    {R"({"Name": "n"@})", "Unrecognized field 'Name' in top level"},
    {R"({"mount": [{"vpath": "C:\\", "drive": "C"@}]})", "Unrecognized field 'drive' in mount"},
    {R"({"config": [{"choices": [@]}]})", "Unrecognized field 'choices' in config"},
    {R"({"config": [{"options": [{"hw": 1@}]}]})", "Unrecognized field 'hw' in option"},
    {R"({"configutil": [{"path": "x"@}]})", "Unrecognized field 'path' in configutil"},
    {R"({"registry": [{"dword": 1@}]})", "Unrecognized field 'dword' in registry"},
    {R"({"dynamicfiles": [{"size": 1@}]})", "Unrecognized field 'size' in dynamicfiles"},
    {R"({"idle": [{"offset": 1@}]})", "Unrecognized field 'offset' in idle"},
    {R"({"filegroups": [{"id": "g"@}]})", "Unrecognized field 'id' in filegroups"},
    {R"({"variants": [{"size": 1@}]})", "Unrecognized field 'size' in variants"},
    {variant_with(R"("files": [{"name": "A", "md5": "0"@}]}]})"), "Unrecognized field 'md5' in file"},
    {R"({"variants": [{"reconstructions": [{"name": "x"@}]}]})",
     "Unrecognized field 'name' in reconstructions"},
    // Value rules.
    {R"({"osenv": "DOS",@ "name": "n"})", "Expected one of 'bios', 'dos', 'fmtowns', or 'win32' in osenv"},
    {R"({"osenv": ""@})", "Expected one of 'bios', 'dos', 'fmtowns', or 'win32' in osenv"},
    {R"({"config": [{"options": [{"videohw": "foo"@}]}]})",
     "Expected one of 'hercules', 'cga', 'tandy', 'ega', 'vga', 'mcga', or 'svga' in videohw"},
    {R"({"config": [{"options": [{"videohw": "tandy",@ "name": "n"}]}]})",
     "Expected one of 'hercules', 'cga', 'tandy', 'ega', 'vga', 'mcga', or 'svga' in videohw"},
    {R"({"config": [{"options": [{"audiohw": "ADLIB"@}]}]})",
     "Expected one of 'speaker', 'tandy', 'cms', 'adlib', 'sb16', 'mt32', or 'gmidi' in audiohw"},
    // Missing required members, in the order they are tested.
    {R"({"mount": [{"comment": "neither"}@]})", "Expected 'vpath' in mount"},
    {R"({"mount": [{"vpath": "C:\\"},@ {}]})", "Expected 'hostpath' in mount"},
    {R"({"config": [{"id": "video"}@]})", "Expected 'title' in config"},
    {R"({"config": [{"title": "Video"}@]})", "Expected 'id' in config"},
    {R"({"config": [{"options": [{"id": "vga"}@]}]})", "Expected 'name' in option"},
    {R"({"config": [{"options": [{"name": "VGA"}@]}]})", "Expected 'id' in option"},
    {R"({"configutil": [{"launch": "SETUP.EXE"}@]})", "Expected 'name' in configutil"},
    {R"({"configutil": [{"name": "Setup"}@]})", "Expected 'launch' in configutil"},
    {R"({"dynamicfiles": [{"contents": []}@]})", "Expected 'path' for dynamicfiles entry"},
    {R"({"idle": [{"patchoffs": 3}@]})", "Expected 'match' for idle entry"},
    {R"({"filegroups": [{"files": []}@]})", "Expected 'name' for filegroups entry"},
    {R"({"variants": [{"id": "v"}@]})", "Expected 'name' for variants entry"},
    {R"({"variants": [{"name": "V", "files": []}@]})", "Expected 'id' for variants entry"},
    {R"({"variants": [{"name": "V", "id": "v"}@]})", "Expected 'anchorfiles' for variants entry"},
    {variant_with(R"("anchorfiles": ["A"], "files": [{"size": 1}@]}]})"), "Expected 'name' for files entry"},
    {variant_with(R"("anchorfiles": ["A"], "files": [{"name": "A"}@]}]})"),
     "Expected 'size' for files entry"},
    {variant_with(R"("anchorfiles": ["A"], "files": [{"name": "A", "size": -1}@]}]})"),
     "Expected 'size' for files entry"},
    {variant_with(R"("anchorfiles": ["A"], "reconstructions": [{"files": []}@]}]})"),
     "Expected 'crc' for reconstructions entry"},
    {variant_with(R"("anchorfiles": ["A"], "reconstructions": [{"crc": "00000000"}@]}]})"),
     "Expected 'crc' for reconstructions entry"},
    // Registry members out of order.
    {R"({"registry": [{"key": "a", "key": "b"@}]})", "Unexpected 'key' after another registry type"},
    {R"({"registry": [{"string": "a", "name": "b"@}]})", "Unexpected 'name' after another registry type"},
    {R"({"registry": [{"key": "k", "string": "s"@}]})", "Unexpected 'string' after another registry type"},
    {R"({"registry": [{"name": "n", "value": "dword:1", "value": "x"@}]})",
     "Unexpected 'value' after another registry type"},
    {R"({"registry": [{"name": "n", "overwrite": false}@]})",
     "Expected 'key', 'string', or 'value' for registry entry"},
    // Duplicates.
    {R"({"filegroups": [{"name": "g"}, {"name": "g"}@]})", "Duplicate name found for filegroup"},
    {R"({"variants": [{"name": "A", "id": "v", "anchorfiles": ["A"]},
                      {"name": "B", "id": "v", "anchorfiles": ["B"]}@]})",
     "Duplicate id found for variant"},
    // Ids that name folders must be one plain folder name.
    {R"({"variants": [{"name": "A", "id": "..", "anchorfiles": ["A"]}@]})",
     "Invalid id '..' for variants entry: it names a folder, so it must be one folder name "
     "(not empty, '.' or '..', and without '/', '\\' or ':')"},
};

// Test names show the message, not the bytes of the case.
void PrintTo(const error_case_t& c, std::ostream* os) {
    *os << c.message;
}

class DescriptionErrors : public ::testing::TestWithParam<error_case_t> {};

TEST_P(DescriptionErrors, MessageAndPosition) {
    std::string text = GetParam().text;
    const std::string expected = expected_error(text, GetParam().message);
    EXPECT_EQ(parse_outcome(text), expected) << text;
}

INSTANTIATE_TEST_SUITE_P(Reader, DescriptionErrors, ::testing::ValuesIn(reader_cases));

// Errors of the finishing, raised after the closing brace of the document.
std::string finished(std::string text) {
    return text + "@";
}

const error_case_t finishing_cases[] = {
    {finished("{" + base_keys + "}"), "Expected 'variants' in top level"},
    {finished(R"({"rootpath": "C:\\G", "launch": "G.EXE", )" + one_variant + "}"),
     "Expected 'osenv' in top level"},
    {finished(R"({"osenv": "win32", "launch": "G.EXE", )" + one_variant + "}"),
     "Expected 'rootpath' in top level"},
    {finished(R"({"osenv": "fmtowns", "rootpath": "C:\\G", )" + one_variant + "}"),
     "Expected 'launch' in top level"},
    // Only test variants: none is stored, so there are no variants.
    {finished("{" + base_keys +
              R"(, "variants": [{"name": "V", "id": "v", "anchorfiles": ["A"], "test": true}]})"),
     "Expected 'variants' in top level"},
    {finished(describe(R"("installid": "other")")), "Expected 'installid' for variant 'v'"},
    {finished("{" + base_keys + R"(, "installid": "other", "variants": [
         {"name": "A", "id": "a", "installid": "x", "anchorfiles": ["A"]},
         {"name": "B", "id": "b", "anchorfiles": ["B"]}]})"),
     "Expected 'installid' for variant 'b'"},
    {finished("{" + base_keys + R"(, "upgradeid": "base", "variants": [
         {"name": "A", "id": "a", "upgradeids": ["v1"], "anchorfiles": ["A"]},
         {"name": "B", "id": "b", "upgradeids": [], "anchorfiles": ["B"]}]})"),
     "Expected 'upgradeids' for variant 'b'"},
    {finished("{" + base_keys + R"(, "variants": [{"name": "A", "id": "a", "filegroups": ["nowhere"]}]})"),
     "Unknown filegroup 'nowhere'"},
    {finished("{" + base_keys + R"(, "filegroups": [{"name": "g", "files": []}],
         "variants": [{"name": "A", "id": "a", "filegroups": ["g"]}]})"),
     "No inherited 'anchorfiles' found for variant 'a'"},
    {finished(describe(R"("configid": "..")")),
     "Invalid configid '..': it names a folder, so it must be one folder name "
     "(not empty, '.' or '..', and without '/', '\\' or ':')"},
};

INSTANTIATE_TEST_SUITE_P(Finishing, DescriptionErrors, ::testing::ValuesIn(finishing_cases));

// A document that ends in the middle still reports the end of the data when
// the last thing read was a complete entry.
TEST(DescriptionErrorsEdge, EndOfDataAfterAnEntry) {
    std::string text = R"({"mount": [{"vpath": "C:\\", "hostpath": "x"}@)";
    const std::string expected = expected_error(text, "Unexpected end of data");
    EXPECT_EQ(parse_outcome(text), expected);
}

TEST(DescriptionErrorsEdge, DocumentMustBeAnObject) {
    EXPECT_EQ(parse_outcome("[]"), "Line 1.1: Expected JSON object to start with an open brace {");
    EXPECT_EQ(parse_outcome(""), "Line 1.1: Expected JSON object to start with an open brace {");
}

// Ids that become folder names: every unsafe form is refused, the ordinary
// ones (dots inside, blanks, brackets) pass.
TEST(DescriptionErrorsEdge, FolderIdsAreSinglePlainNames) {
    const char* refused[] = {"", ".", "..", "a/b", "a\\b", "C:", "C:x", "/abs", "x\ty", "..\\up"};
    for (const char* id : refused) {
        EXPECT_FALSE(is_safe_folder_name(id)) << id;
        std::string configid = qel::json_writer_t::quote(id);
        const std::string outcome = parse_outcome(describe("\"configid\": " + configid));
        EXPECT_NE(outcome.find("Invalid configid"), std::string::npos) << id << ": " << outcome;
        const std::string variant = "{" + base_keys + R"(, "variants": [{"name": "V", "id": )" + configid +
                                    R"(, "anchorfiles": ["A"]}]})";
        const std::string variant_outcome = parse_outcome(variant);
        // An empty id is the missing-id error; every other one is refused as unsafe.
        EXPECT_NE(variant_outcome.find(*id ? "Invalid id" : "Expected 'id' for variants entry"),
                  std::string::npos)
            << id << ": " << variant_outcome;
    }
    for (const char* id : {"generic", "v1.2", "...", "de (floppy)", "a..b", "x-y_z"}) {
        EXPECT_TRUE(is_safe_folder_name(id)) << id;
        EXPECT_EQ(parse_outcome(describe("\"configid\": " + std::string(qel::json_writer_t::quote(id)))),
                  "ok")
            << id;
    }
}

} // namespace
