/*
 * Checks the text helpers beneath the OAuth 2.0 sign-in: the unpadded Base64 URL encoding, the
 * verifier, challenge and state built on it, and the form encoding of requests and redirects.
 * Fixed vectors pin down the deterministic functions, while the random ones are tested for length,
 * alphabet and repetition. No test needs a server.
 */
#include "net/oauth2_pkce.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace xamo {
namespace {

TEST(OAuth2Pkce, TheS256ChallengeOfTheRfcVerifierIsTheRfcChallenge) {
    std::string challenge;
    ASSERT_TRUE(CodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", challenge));
    EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuth2Pkce, TheRfcOctetsGiveTheRfcVerifier) {
    // 32 octets are 256 bits, which at 6 bits a character take 43 characters.
    const unsigned char octets[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                      125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                      191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    std::string verifier;
    AppendBase64Url(verifier, octets, sizeof octets);
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

TEST(OAuth2Pkce, Base64UrlUsesTheUrlAlphabetWithoutPadding) {
    // The lengths cover each remainder modulo 3. The last case splits into the values 62, 63, 62,
    // 63, the two places where this alphabet differs from plain Base64.
    struct Case {
        std::string octets;
        const char* encoded;
    } cases[] = {{"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff\xbf", "-_-_"}};
    for (const Case& c : cases) {
        std::string out;
        AppendBase64Url(out, c.octets.data(), c.octets.size());
        EXPECT_EQ(out, c.encoded) << c.octets;
    }
}

TEST(OAuth2Pkce, VerifiersAndStatesAreFreshUnreservedTexts) {
    // Verifiers and states share one set, so all 16 texts must differ.
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        Credential verifier;
        ASSERT_TRUE(MakeCodeVerifier(verifier));
        ASSERT_EQ(verifier.Length(), 43u);
        std::string text(verifier.Chars(), verifier.Length());
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-_"),
                  std::string::npos);
        EXPECT_TRUE(seen.insert(text).second);
        std::string state;
        ASSERT_TRUE(MakeState(state));
        // 22 characters is the unpadded length of 16 octets.
        EXPECT_EQ(state.size(), 22u);
        EXPECT_TRUE(seen.insert(state).second);
    }
}

TEST(OAuth2Form, FieldsArePercentEncodedAndFoundAgain) {
    std::string form;
    AppendFormField(form, "redirect_uri", "http://127.0.0.1:5000/cb?x=1");
    AppendFormField(form, "scope", "offline_access https://mail.google.com/");
    AppendFormField(form, "code", "a+b/c=~");
    // A space is written as %20, and "~" stays as it is.
    EXPECT_EQ(form,
              "redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb%3Fx%3D1&scope=offline_access%20"
              "https%3A%2F%2Fmail.google.com%2F&code=a%2Bb%2Fc%3D~");
    std::string value;
    ASSERT_TRUE(FindFormField(form, "code", value));
    EXPECT_EQ(value, "a+b/c=~");
    ASSERT_TRUE(FindFormField(form, "scope", value));
    EXPECT_EQ(value, "offline_access https://mail.google.com/");
    EXPECT_FALSE(FindFormField(form, "state", value));
    // Reading also takes "+" as a space, which is why a literal plus must be written as %2B.
    ASSERT_TRUE(FindFormField("state=a+b&x", "state", value));
    EXPECT_EQ(value, "a b");
    // A name without "=" counts as found, with an empty value.
    ASSERT_TRUE(FindFormField("state=a+b&x", "x", value));
    EXPECT_EQ(value, "");
    // A cut-off or non-hexadecimal escape fails the lookup instead of passing through as text.
    for (const char* bad : {"code=%", "code=%4", "code=%G1", "code=ab%zz"}) {
        EXPECT_FALSE(FindFormField(bad, "code", value)) << bad;
    }
}

} // namespace
} // namespace xamo
