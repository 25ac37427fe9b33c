/*
 * Runs whole Content-Disposition bodies through the field parser and then joins the pieces of one
 * parameter into a single octet string with its charset and language. The value may be plain,
 * extended with a "*" after the name, or spread over numbered continuations. Each table row states
 * the joined octets and which of these forms was recognised, and a single parameterized test
 * checks them all.
 */
#include "parse/extended_parameter.h"

#include <gtest/gtest.h>

#include <string>

namespace xamo {
namespace {

// The parameters of a Content-Disposition field body.
std::vector<MimeParameter> Parameters(const char* body) {
    // The result of parsing is not checked. What matters is the parameter list, which keeps names
    // such as "filename*0*" for the reader to join.
    DispositionField field;
    field.working = FieldText(body);
    ParseDisposition(field);
    return field.parameters;
}

struct ParameterCase {
    const char* what;
    const char* body;
    bool extended;
    bool declared;
    const char* charset;
    const char* language;
    const char* octets; // null: not present
};

class ExtendedParameterRead : public testing::TestWithParam<ParameterCase> {};

TEST_P(ExtendedParameterRead, JoinsAndUnescapesTheValue) {
    const ParameterCase& c = GetParam();
    const ExtendedParameter value = ReadExtendedParameter(Parameters(c.body), "filename");
    // Null octets in a row mean that no matching parameter is expected. The test then stops, as
    // the remaining members have nothing to be compared with.
    ASSERT_EQ(value.present, c.octets != nullptr) << c.what;
    if (!value.present) {
        return;
    }
    EXPECT_EQ(value.octets, c.octets) << c.what;
    EXPECT_EQ(value.extended, c.extended) << c.what;
    EXPECT_EQ(value.declared, c.declared) << c.what;
    EXPECT_EQ(value.charset, c.charset) << c.what;
    EXPECT_EQ(value.language, c.language) << c.what;
}

// Pieces are joined by number, not by position, and only pieces marked with a final "*" are
// unescaped: "one", "%20two" and " three%20.txt" give "one two three%20.txt". A gap ends the
// joining, so 0, 1 and 3 give "ab". The "\xC3\x9C" literal is closed before "bersicht" because b
// and e would be read as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedParameterRead,
    testing::Values(
        ParameterCase{"plain", "attachment; filename=\"a b.txt\"", false, false, "", "", "a b.txt"},
        ParameterCase{"extended with charset and language",
                      "attachment; filename*=UTF-8'de'%C3%9Cbersicht.txt", true, true, "UTF-8",
                      "de",
                      "\xC3\x9C"
                      "bersicht.txt"},
        ParameterCase{"extended wins over plain, whatever the order",
                      "attachment; filename=old.txt; FILENAME*=iso-8859-1''n%E9.txt", true, true,
                      "iso-8859-1", "", "n\xE9.txt"},
        ParameterCase{"continuations, encoded and plain pieces mixed",
                      "attachment; filename*1*=%20two; filename*0*=utf-8''one; "
                      "filename*2=\" three%20.txt\"",
                      true, true, "utf-8", "", "one two three%20.txt"},
        ParameterCase{"plain continuations", "attachment; filename*0=\"long \"; filename*1=name",
                      false, false, "", "", "long name"},
        ParameterCase{"continuations stop at a missing piece",
                      "attachment; filename*0=a; filename*1=b; filename*3=d", false, false, "", "",
                      "ab"},
        ParameterCase{"a bad escape stays as written", "attachment; filename*=''100%_%4", true,
                      false, "", "", "100%_%4"},
        ParameterCase{"no quotes in an extended value", "attachment; filename*=abc%41", true, false,
                      "", "", "abcA"},
        ParameterCase{"other names are not read", "attachment; filenames=x; filename*x=y; name=z",
                      false, false, "", "", nullptr}));

} // namespace
} // namespace xamo
