/*
 * Checks that the version export fills its three outputs with the header's constants, and that one
 * null pointer is enough to stop it from writing the other two.
 */
#include "xamoemail.h"

#include <gtest/gtest.h>

namespace {

TEST(GetVersionExport, ReportsTheVersionOfTheHeader) {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t patch = -1;
    EXPECT_EQ(Xamo_EmailGetVersion(&major, &minor, &patch), XAMO_SUCCESS);
    EXPECT_EQ(major, XAMO_VERSION_MAJOR);
    EXPECT_EQ(minor, XAMO_VERSION_MINOR);
    EXPECT_EQ(patch, XAMO_VERSION_PATCH);
}

TEST(GetVersionExport, AnyNullPointerIsAnInvalidParameterAndNothingIsWritten) {
    for (int missing = 0; missing < 3; ++missing) {
        // Set afresh for each round, so a value other than -1 can only come from the call with
        // that pointer missing.
        int32_t values[3] = {-1, -1, -1};
        int32_t* pointers[3] = {&values[0], &values[1], &values[2]};
        pointers[missing] = nullptr;
        EXPECT_EQ(Xamo_EmailGetVersion(pointers[0], pointers[1], pointers[2]),
                  XAMO_INVALID_PARAMETER)
            << "null argument " << missing;
        for (int32_t value : values) {
            EXPECT_EQ(value, -1);
        }
    }
}

} // namespace
