// The token store: what a sign-in leaves in it, what a later client takes from it, and the
// files it refuses.
#include "net/oauth2_client.h"
#include "platform/platform.h"
#include "platform/protected_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace xamo {
namespace {

// Stands in for the network and gives the same answer to each request. The counter is a reference
// to the fixture's, so it outlives the client that owns this transport and adds up over all
// clients of a test.
class OneAnswer final : public OAuth2Transport {
public:
    OneAnswer(std::string body, int& requests) : body_(std::move(body)), requests_(requests) {}
    platform::HttpOutcome PostForm(const platform::HttpSettings&, const std::string&,
                                   const std::string&, platform::HttpResponse& response,
                                   std::string&) override {
        ++requests_;
        // The status follows from the body: an answer with an "error" member becomes a 400,
        // kTokens a 200.
        response.status = body_.find("\"error\"") != std::string::npos ? 400 : 200;
        response.body = body_;
        return platform::HttpOutcome::Done;
    }

private:
    std::string body_;
    int& requests_;
};

// Reads the bytes as they lie on disk, past the protection layer. A missing file gives an empty
// string.
std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class OAuth2StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string temp;
        ASSERT_TRUE(platform::TemporaryDirectory(temp));
        // The counter gives each test its own path. Nothing is created here, so a test starts
        // without a store.
        path_ = temp + "xamo-oauth2-store-" + std::to_string(platform::PerformanceCounter());
    }
    void TearDown() override { platform::RemoveFile(path_.c_str()); }

    // The fatal assertions leave this helper only, not the calling test. Just the token endpoint
    // is set, as these tests refresh tokens and never sign in interactively.
    void Make(OAuth2Client& client, const char* client_id, std::string answer) {
        ASSERT_EQ(client.Configure(nullptr, client_id, nullptr, "mail"), EmailResult::Success);
        ASSERT_EQ(client.SetEndpoints(nullptr, "https://auth.test/token", nullptr),
                  EmailResult::Success);
        client.SetTransport(std::make_unique<OneAnswer>(std::move(answer), requests_));
    }

    std::string path_;
    int requests_ = 0;
};

const char kTokens[] = R"({"access_token":"stored-access-token-1234","token_type":"Bearer",)"
                       R"("expires_in":3600,"refresh_token":"stored-refresh-token-5678"})";

TEST_F(OAuth2StoreTest, ALaterClientSignsInSilentlyFromTheStore) {
    {
        OAuth2Client first;
        Make(first, "app", kTokens);
        ASSERT_EQ(first.SetStore(path_.c_str()), EmailResult::Success);
        // With a refresh token alone, AccessToken has to make a request; its answer replaces
        // "old-refresh" as well.
        ASSERT_TRUE(first.SetTokens(nullptr, 0, "old-refresh"));
        Credential token;
        ASSERT_TRUE(first.AccessToken(token)) << first.ErrorText();
    }
    EXPECT_EQ(requests_, 1);
    const std::string raw = ReadRaw(path_);
    ASSERT_FALSE(raw.empty());
#ifdef _WIN32
    // Encrypted for the user: no token in the clear.
    EXPECT_EQ(raw.find("stored-access-token"), std::string::npos);
    EXPECT_EQ(raw.find("stored-refresh-token"), std::string::npos);
#else
    struct stat info;
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif

    OAuth2Client later;
    // This client's transport can answer only with an error, so a token can come from nowhere but
    // the store.
    Make(later, "app", R"({"error":"invalid_grant"})");
    ASSERT_EQ(later.SetStore(path_.c_str()), EmailResult::Success);
    Credential token;
    ASSERT_TRUE(later.AccessToken(token)) << later.ErrorText();
    EXPECT_STREQ(token.Chars(), "stored-access-token-1234");
    EXPECT_STREQ(later.CurrentRefreshToken().Chars(), "stored-refresh-token-5678");
    // Still the one request of the first client: the stored access token had not expired and was
    // used as it was.
    EXPECT_EQ(requests_, 1);

    // A dead refresh token is dropped from the store as well.
    ASSERT_TRUE(later.AccessToken(token, true) == false);
    // The forced refresh met invalid_grant, so the client drops its tokens, including the access
    // token that was still within its lifetime.
    EXPECT_EQ(later.LastError(), EmailResult::OAuth2Denied);
    OAuth2Client after;
    Make(after, "app", kTokens);
    ASSERT_EQ(after.SetStore(path_.c_str()), EmailResult::Success);
    // SetStore itself loads the tokens, so they can be checked before any AccessToken call.
    EXPECT_TRUE(after.CurrentRefreshToken().IsNull());
    EXPECT_TRUE(after.CurrentAccessToken().IsNull());
}

TEST_F(OAuth2StoreTest, AStoreOfAnotherClientIsNotTaken) {
    {
        OAuth2Client first;
        Make(first, "app", kTokens);
        ASSERT_EQ(first.SetStore(path_.c_str()), EmailResult::Success);
        ASSERT_TRUE(first.SetTokens(nullptr, 0, "r"));
        Credential token;
        ASSERT_TRUE(first.AccessToken(token));
    }
    OAuth2Client other;
    Make(other, "another-app", kTokens);
    // A store written under another client id is not an error: the call succeeds and the client
    // simply starts without tokens.
    ASSERT_EQ(other.SetStore(path_.c_str()), EmailResult::Success);
    EXPECT_TRUE(other.CurrentRefreshToken().IsNull());
}

TEST_F(OAuth2StoreTest, AFileThatIsNoProtectedStoreIsRefused) {
    {
        std::ofstream out(path_, std::ios::binary);
        out << "{\"hello\":1}";
    }
#ifndef _WIN32
    // Created with the default mode: others may read it.
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    OAuth2Client open_store;
    Make(open_store, "app", kTokens);
    // The content is wrong as well, but the error names the protection, so the mode is checked
    // before the content.
    EXPECT_EQ(open_store.SetStore(path_.c_str()), EmailResult::FileReadFailed);
    EXPECT_NE(open_store.ErrorText().find("not protected"), std::string::npos);
    // Restores the owner-only mode, so that the next refusal comes from the content.
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
#endif
    // Protected, but no store (under Windows: not even encrypted).
    OAuth2Client client;
    Make(client, "app", kTokens);
    EXPECT_EQ(client.SetStore(path_.c_str()), EmailResult::FileReadFailed);
    // Writes the same content with proper protection, which leaves the content check as the one
    // reason to refuse on both platforms.
    ASSERT_TRUE(platform::WriteProtectedFile(path_.c_str(), "{\"hello\":1}"));
    EXPECT_EQ(client.SetStore(path_.c_str()), EmailResult::FileReadFailed);
    EXPECT_EQ(client.ErrorText(), "the file is not a token store");
}

TEST_F(OAuth2StoreTest, TheProtectedFileGivesBackWhatWasWritten) {
    std::string back;
    EXPECT_EQ(platform::ReadProtectedFile(path_.c_str(), back), platform::ProtectedRead::Missing);
    // The length is given because the text holds a NUL, where a plain C string would end after 9
    // characters: 9 for "line one" and its newline, 1 for the NUL, 6 for "binary" and 1 for the
    // last byte make 17.
    const std::string secret("line one\n\0binary\xff", 17);
    ASSERT_TRUE(platform::WriteProtectedFile(path_.c_str(), secret));
    ASSERT_EQ(platform::ReadProtectedFile(path_.c_str(), back), platform::ProtectedRead::Read);
    EXPECT_EQ(back, secret);
    // The new text is shorter, 8 bytes against 17, so a tail left from the old content would show
    // up in the comparison.
    ASSERT_TRUE(platform::WriteProtectedFile(path_.c_str(), "replaced"));
    ASSERT_EQ(platform::ReadProtectedFile(path_.c_str(), back), platform::ProtectedRead::Read);
    EXPECT_EQ(back, "replaced");
}

} // namespace
} // namespace xamo
