// The environment every suite runs in: the user folders the settings store,
// the save profiles and the camera settings use all lie in a temporary home
// of this run, never in the user's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

std::string real_path(const char* p) {
    char buf[PATH_MAX];
    return p && realpath(p, buf) ? std::string(buf) : std::string();
}

TEST(Environment, UserFoldersAreATemporaryHome) {
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string root = real_path(home);
    ASSERT_FALSE(root.empty()) << home;
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir) {
        EXPECT_NE(root, real_path(pw->pw_dir)) << "the suite runs in the user's own home";
    }
    EXPECT_NE(root.find("tarvex-home."), std::string::npos) << root;
    EXPECT_EQ(getenv("USERPROFILE"), nullptr);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TARVEX_CONFIG_DIR", "LOCALAPPDATA"}) {
        const char* v = getenv(var);
        ASSERT_NE(v, nullptr) << var;
        std::string p = real_path(v);
        EXPECT_EQ(p.compare(0, root.size() + 1, root + "/"), 0) << var << "=" << v;
        struct stat st;
        EXPECT_TRUE(stat(v, &st) == 0 && S_ISDIR(st.st_mode) && access(v, W_OK) == 0) << var << "=" << v;
    }
}

}  // namespace
