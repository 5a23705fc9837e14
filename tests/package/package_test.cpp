// The Debian package as a user gets it: its name and control fields, the
// files it installs, what Debian's own checkers say of it, and its program,
// run from the unpacked files, drawing on a private display.
#include <test_support/program.h>

#include <test_support/process.h>

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path kDeb = fs::path(PACKAGE_DIR) / "ondrelle_0.0.1_amd64.deb";
const fs::path kRoot = PACKAGE_ROOT;

std::string Field(const std::string& name)
{
    const test_support::Output r = test_support::capture({"dpkg-deb", "-f", kDeb.string(), name});
    std::string v = r.out;
    while (!v.empty() && v.back() == '\n')
        v.pop_back();
    return v;
}

TEST(Package, IsNamedAndDescribedAsDebianExpects)
{
    ASSERT_TRUE(fs::is_regular_file(kDeb)) << "no " << kDeb.filename() << " beside: run the Package.Make test";
    EXPECT_EQ(Field("Package"), "ondrelle");
    EXPECT_EQ(Field("Version"), "0.0.1");
    EXPECT_EQ(Field("Architecture"), "amd64");
    // The libraries it links are required; what it uses only on some
    // desktops is recommended, so that a machine recording from its sound
    // card is not given a sound server.
    const std::string depends = Field("Depends");
    for (const char* d : {"libqt6widgets6", "libqt6gui6", "libasound2", "libpipewire-0.3-0", "libxcb1"})
        EXPECT_NE(depends.find(d), std::string::npos) << d << " not in: " << depends;
    for (const char* d : {"qt6-wayland", "pipewire-alsa", "libasound2-plugins"})
        EXPECT_EQ(depends.find(d), std::string::npos) << d << " in: " << depends;
    EXPECT_EQ(Field("Recommends"), "qt6-wayland, pipewire-alsa | libasound2-plugins");
}

// Built as Debian builds its programs: a position-independent executable
// with its frames guarded, every symbol bound at start and the tables that
// hold them read-only.
TEST(Package, ItsProgramIsHardened)
{
    const std::string program = (kRoot / "usr" / "bin" / "ondrelle").string();
    const test_support::Output dynamic = test_support::capture({"readelf", "-W", "--dynamic", program});
    ASSERT_EQ(dynamic.status, 0) << dynamic.out;
    EXPECT_NE(dynamic.out.find("BIND_NOW"), std::string::npos) << dynamic.out;
    EXPECT_NE(dynamic.out.find("PIE"), std::string::npos) << dynamic.out;
    const test_support::Output segments = test_support::capture({"readelf", "-W", "--segments", program});
    EXPECT_NE(segments.out.find("GNU_RELRO"), std::string::npos) << segments.out;
    const test_support::Output symbols = test_support::capture({"readelf", "-W", "--dyn-syms", program});
    EXPECT_NE(symbols.out.find("__stack_chk_fail"), std::string::npos) << "no frame is guarded";
}

TEST(Package, InstallsTheProgramAndWhatTheDesktopLooksFor)
{
    const fs::path share = kRoot / "usr" / "share";
    const fs::path program = kRoot / "usr" / "bin" / "ondrelle";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
    for (const fs::path& f :
         {share / "applications" / "ondrelle.desktop", share / "metainfo" / "net.ondrelle.Ondrelle.metainfo.xml",
          share / "man" / "man1" / "ondrelle.1.gz", share / "doc" / "ondrelle" / "copyright",
          share / "doc" / "ondrelle" / "changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
    // The icon at each size, the application's own picture scaled by whole
    // pixels.
    const QImage own = QImage(APP_ICON).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(own.size(), QSize(32, 32));
    for (int size : {32, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const fs::path png =
            share / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "ondrelle.png";
        const QImage icon = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(icon.size(), QSize(size, size)) << png;
        EXPECT_EQ(icon, own.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    // Nothing outside /usr.
    for (const auto& e : fs::directory_iterator(kRoot))
        EXPECT_EQ(e.path().filename(), "usr");
}

// As dpkg would install it, whatever the umask it was built under: folders
// and the program 0755, every other file 0644, all root's.
TEST(Package, GivesEveryUserItsFoldersAndFiles)
{
    const test_support::Output list = test_support::capture({"dpkg-deb", "-c", kDeb.string()});
    ASSERT_EQ(list.status, 0);
    std::istringstream in(list.out);
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        SCOPED_TRACE(line);
        ++entries;
        EXPECT_EQ(owner, "root/root");
        if (path.back() == '/')
            EXPECT_EQ(mode, "drwxr-xr-x");
        else
            EXPECT_EQ(mode, path == "./usr/bin/ondrelle" ? "-rwxr-xr-x" : "-rw-r--r--");
    }
    EXPECT_GT(entries, 0) << list.out;
}

// Debian's, AppStream's and freedesktop.org's own checkers.
TEST(Package, PassesLintianAppStreamAndDesktopFileChecks)
{
    const test_support::Output lint = test_support::capture({"lintian", "--fail-on", "error", kDeb.string()});
    EXPECT_EQ(lint.status, 0) << lint.out;
    const fs::path share = kRoot / "usr" / "share";
    const test_support::Output meta = test_support::capture(
        {"appstreamcli", "validate", "--no-net", (share / "metainfo" / "net.ondrelle.Ondrelle.metainfo.xml").string()});
    EXPECT_EQ(meta.status, 0) << meta.out;
    const test_support::Output desktop =
        test_support::capture({"desktop-file-validate", (share / "applications" / "ondrelle.desktop").string()});
    EXPECT_EQ(desktop.status, 0) << desktop.out;
    EXPECT_EQ(desktop.out, "");
    // The manual page is read without complaint. Its path goes to the shell
    // as an argument: the build folder's path may hold spaces.
    const test_support::Output man =
        test_support::capture({"sh", "-c", "MANWIDTH=80 man --warnings -l \"$1\" 2>&1 >/dev/null", "sh",
                               (share / "man" / "man1" / "ondrelle.1.gz").string()});
    EXPECT_EQ(man.out, "");
}

// The unpacked program, with nothing of the build beside it, draws exact
// traces on a private display fed a steady level.
TEST(Package, ItsProgramDrawsATrace)
{
    e2e::Program p;
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "");
}

}  // namespace
