// The user's profile folder, under which the default quarantine folder lies: HOME, or where
// HOME is unset or empty, the home folder of the user's own account entry.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/process.h"
#include "test_support.h"

namespace {

TEST(UserProfileDir, IsHomeOrElseTheAccountsHomeFolder) {
  const passwd* account = getpwuid(getuid());
  if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] == '\0') {
    GTEST_SKIP() << "the user running the tests has no account entry with a home folder";
  }
  std::string accountHome = account->pw_dir;
  while (accountHome.size() > 1 && accountHome.back() == '/') accountHome.pop_back();
  const struct {
    std::optional<std::string> home;  // unset when empty
    std::string expected;
  } cases[] = {
      {std::nullopt, accountHome},
      {"", accountHome},
      {"/some/where/", "/some/where"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv env;
    if (c.home) {
      env.Set("HOME", *c.home);
    } else {
      env.Unset("HOME");
    }
    EXPECT_EQ(UserProfileDir(), c.expected) << (c.home ? "HOME=" + *c.home : "HOME unset");
  }
}

}  // namespace
