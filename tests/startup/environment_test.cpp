/*
 * Checks how .env text is parsed into ordered key/value pairs, and how EnvironmentVariables loads
 * that file and serves appUrl(). Each fixture test writes a .env into a temporary directory, or
 * leaves it out, and points the asset path at it. It runs verify() to completion with syncWait and
 * then reads appUrl(). TearDown clears the shared static state so no test sees another's load.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "startup/dotenv.h"
#include "startup/environment_variables.h"
#include "sync_wait.h"

using orvel::EnvironmentVariables;

namespace {

// The name becomes the test's suffix through the instantiation's lambda; `expected` is ordered, so
// the parser's output must match in order as well as content.
struct DotEnvCase {
  const char* name;
  const char* text;
  std::vector<std::pair<QString, QString>> expected;
};

class DotEnvRules : public ::testing::TestWithParam<DotEnvCase> {};

TEST_P(DotEnvRules, Parse) { EXPECT_EQ(orvel::parseDotEnv(QString::fromUtf8(GetParam().text)), GetParam().expected); }

// As the cases show: `export ` is dropped only as a prefix followed by a space ("exporter" stays a
// key), a later duplicate key is ignored, a `#` after a space starts a comment while "a#b" keeps
// it, and an unclosed quote stays in the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, DotEnvRules,
    ::testing::Values(
        DotEnvCase{"plain", "API_SERVICE_URL=https://a.example", {{"API_SERVICE_URL", "https://a.example"}}},
        DotEnvCase{"spacesAndDoubleQuotes", "API_SERVICE_URL = \"https://a.example\"",
                   {{"API_SERVICE_URL", "https://a.example"}}},
        DotEnvCase{"singleQuotes", "K='v # not a comment'", {{"K", "v # not a comment"}}},
        DotEnvCase{"firstDefinitionWins", "K=first\nK=second", {{"K", "first"}}},
        DotEnvCase{"export", "export K=v\nexporter=x", {{"K", "v"}, {"exporter", "x"}}},
        DotEnvCase{"commentsAndBlankLines", "# c\n\n   \n  # indented\nK=v\n", {{"K", "v"}}},
        DotEnvCase{"inlineComment", "K=v # note\nL=a#b", {{"K", "v"}, {"L", "a#b"}}},
        DotEnvCase{"crlf", "K=v\r\nL=w\r\n", {{"K", "v"}, {"L", "w"}}},
        DotEnvCase{"noEqualsOrEmptyKey", "garbage\n=v\nK=", {{"K", ""}}},
        DotEnvCase{"equalsInValue", "K=a=b=c", {{"K", "a=b=c"}}},
        DotEnvCase{"unmatchedQuote", "K=\"abc", {{"K", "\"abc"}}}),
    [](const auto& info) { return std::string(info.param.name); });

class EnvironmentFixture : public ::testing::Test {
 protected:
  // EnvironmentVariables is used through static calls, so without this reset a file loaded by one
  // test would still answer appUrl() in the next.
  void TearDown() override { EnvironmentVariables::resetForTesting(); }
  // With null no file is written, so the path names a missing file; with an empty array an empty
  // file is created, because opening for writing creates it.
  void useAsset(const QByteArray* content) {
    const QString path = m_dir.path() + "/.env";
    if (content) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(*content);
    }
    EnvironmentVariables::setAssetPathForTesting(path);
  }
  QTemporaryDir m_dir;
};

TEST_F(EnvironmentFixture, AppUrlBeforeVerifyThrows) {
  EXPECT_THROW(EnvironmentVariables::appUrl(), orvel::EnvironmentError);
}

TEST_F(EnvironmentFixture, VerifyFailsOnAMissingOrEmptyAsset) {
  struct Case {
    std::optional<QByteArray> content;
    const char* message;
  };
  // The first case has no file and must report "not found"; the second has a zero-length file and
  // must report "is empty". In both, appUrl() must still throw after the failed verify.
  for (const auto& c : {Case{std::nullopt, "not found"}, Case{QByteArray(), "is empty"}}) {
    useAsset(c.content ? &*c.content : nullptr);
    try {
      orvel::testing::syncWait(EnvironmentVariables::verify());
      FAIL() << "verify succeeded";
    } catch (const orvel::EnvironmentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_THROW(EnvironmentVariables::appUrl(), orvel::EnvironmentError);
  }
}

// A readable file without API_SERVICE_URL passes verify(); the missing key is only reported when
// appUrl() is asked for.
TEST_F(EnvironmentFixture, AKeylessFileLoadsButAppUrlThrows) {
  const QByteArray content = "OTHER=1\n";
  useAsset(&content);
  orvel::testing::syncWait(EnvironmentVariables::verify());
  EXPECT_THROW(EnvironmentVariables::appUrl(), orvel::EnvironmentError);
}

TEST_F(EnvironmentFixture, AppUrlIsTheFirstDefinition) {
  const QByteArray content = "API_SERVICE_URL = \"https://one.example\"\nAPI_SERVICE_URL=https://two.example\n";
  useAsset(&content);
  orvel::testing::syncWait(EnvironmentVariables::verify());
  EXPECT_EQ(EnvironmentVariables::appUrl(), "https://one.example");
}

// An empty value counts as defined: verify() passes and appUrl() returns "" rather than throwing.
TEST_F(EnvironmentFixture, AnEmptyValuePassesTheRead) {
  const QByteArray content = "API_SERVICE_URL=\n";
  useAsset(&content);
  orvel::testing::syncWait(EnvironmentVariables::verify());
  EXPECT_EQ(EnvironmentVariables::appUrl(), "");
}

}  // namespace
