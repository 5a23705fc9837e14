// The program as files: the version resource read out of the executable with
// objcopy, and an install into a private prefix checked the way a desktop
// would use it.
#include <test_support/process.h>

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// stdout and stderr together, for the failure message.
test_support::Output RunTool(const std::vector<std::string>& argv)
{
    return test_support::capture(argv, test_support::Errors::WithOutput);
}

// The version resource as objcopy reads it out of an executable, into a
// file of its own: objcopy replaces its output file, and /dev/stdout is not
// one to replace.
std::string VersionResource(const std::string& executable)
{
    const fs::path out = fs::temp_directory_path() / ("ondrelle-version-" + std::to_string(getpid()) + ".rc");
    const test_support::Output r =
        RunTool({OBJCOPY, "-O", "binary", "--only-section=.rc.version", executable, out.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::remove(out, ec);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

struct Version {
    std::map<std::string, std::string> fixed;    // FILEVERSION ... FILESUBTYPE
    std::map<std::string, std::string> strings;  // VALUE "Name", "text"
    std::vector<std::string> stringBlocks;       // BLOCK "080904E4" under StringFileInfo
    std::string translation;
};

Version Parse(const std::string& rc)
{
    Version v;
    std::istringstream in(rc);
    std::string line;
    bool header = true;
    const std::regex fixedLine(
        R"re(^\s*(FILEVERSION|PRODUCTVERSION|FILEFLAGSMASK|FILEFLAGS|FILEOS|FILETYPE|FILESUBTYPE)\s+(\S+)\s*$)re");
    const std::regex value(R"re(^\s*VALUE\s+"([^"]*)"\s*,\s*(.*?)\s*$)re");
    const std::regex block(R"re(^\s*BLOCK\s+"([^"]*)"\s*$)re");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, std::regex(R"re(^\s*BEGIN\s*$)re")))
            header = false;
        if (header && std::regex_match(line, m, fixedLine))
            v.fixed[m[1]] = m[2];
        else if (std::regex_match(line, m, block) && m[1] != "StringFileInfo" && m[1] != "VarFileInfo")
            v.stringBlocks.push_back(m[1]);
        else if (std::regex_match(line, m, value)) {
            const std::string name = m[1], rest = m[2];
            if (name == "Translation")
                v.translation = rest;
            else if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
                v.strings[name] = rest.substr(1, rest.size() - 2);
            else
                v.strings[name] = "<not a string: " + rest + ">";
        }
    }
    return v;
}

void ExpectTheVersionResource(const std::string& executable)
{
    SCOPED_TRACE(executable);
    const std::string rc = VersionResource(executable);
    ASSERT_FALSE(rc.empty()) << "no version section";
    Version v = Parse(rc);

    EXPECT_EQ(v.fixed["FILEVERSION"], "0,0,1,0");
    EXPECT_EQ(v.fixed["PRODUCTVERSION"], "0,0,1,0");
    EXPECT_EQ(v.fixed["FILETYPE"], "VFT_APP");
    EXPECT_EQ(v.fixed["FILEOS"], "VOS__WINDOWS32");

    // English (United Kingdom) is 0x0809, code page 1252 is 0x04E4.
    EXPECT_EQ(v.stringBlocks, std::vector<std::string>{"080904E4"});
    EXPECT_EQ(v.translation, "0x0809, 1252");

    EXPECT_EQ(v.strings["FileVersion"], "0.0.1.0");
    EXPECT_EQ(v.strings["ProductVersion"], "0.0.1.0");
    EXPECT_FALSE(v.strings["CompanyName"].empty());
    for (const char* name : {"FileDescription", "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
                             "ProductName", "Comments"}) {
        ASSERT_TRUE(v.strings.count(name)) << name << " missing";
        EXPECT_EQ(v.strings.at(name), "") << name;
    }
    for (const auto& [name, text] : v.strings) {
        if (name != "CompanyName" && name != "FileVersion" && name != "ProductVersion") {
            EXPECT_EQ(text, "") << name;
        }
    }
}

TEST(VersionResource, IsInTheBuiltExecutableWithEveryValue)
{
    ExpectTheVersionResource(PROGRAM);
}

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "ondrelle-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        prefix = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(prefix, ec);
    }
    fs::path prefix;
};

std::map<std::string, std::string> DesktopEntry(const fs::path& file)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[')
            group = line;
        else if (group == "[Desktop Entry]" && line.find('=') != std::string::npos)
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return keys;
}

// A stripped install, as packages ship it: the program keeps its version,
// and the menu entry names the installed program and its icon.
TEST_F(Install, PutsTheProgramItsMenuEntryAndItsIconInTheStandardPlaces)
{
    const test_support::Output r =
        RunTool({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.string(), "--strip"});
    ASSERT_EQ(r.status, 0) << r.out;

    const fs::path program = prefix / "bin" / "ondrelle";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    ExpectTheVersionResource(program.string());

    const fs::path entry = prefix / "share" / "applications" / "ondrelle.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    const test_support::Output valid = RunTool({DESKTOP_FILE_VALIDATE, entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out;
    EXPECT_EQ(valid.out, "") << "warnings or hints from desktop-file-validate";
    auto keys = DesktopEntry(entry);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Ondrelle");
    EXPECT_EQ(keys["Exec"], program.filename().string());
    EXPECT_EQ(keys["Terminal"], "false");

    // The icon theme looks the entry's Icon up by name, at its pixel size.
    const fs::path icon = prefix / "share" / "icons" / "hicolor" / "32x32" / "apps" / (keys["Icon"] + ".png");
    ASSERT_TRUE(fs::is_regular_file(icon)) << icon;
    const QImage installed(QString::fromStdString(icon.string()));
    const QImage appIcon(APP_ICON);
    ASSERT_FALSE(appIcon.isNull());
    EXPECT_EQ(installed.size(), QSize(32, 32));
    EXPECT_EQ(installed.convertToFormat(QImage::Format_RGB32), appIcon.convertToFormat(QImage::Format_RGB32));
}

// "0755" and the like, for a readable failure.
std::string Mode(fs::perms p)
{
    std::ostringstream o;
    o << std::oct << std::setw(4) << std::setfill('0') << static_cast<unsigned>(p & fs::perms::mask);
    return o.str();
}

// Whoever installs may have a umask that keeps others out (077, 027): the
// folders the install makes must still let every user's desktop read the
// menu entry, icons and manual page, and folders that were there already
// keep the mode they had.
TEST_F(Install, MakesItsFoldersReadableByAllWhateverTheUmaskAndLeavesOthersAlone)
{
    const fs::path root = prefix / "usr" / "local";
    fs::create_directories(root / "share" / "man");
    fs::permissions(root / "share", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(root / "share" / "man", fs::perms::owner_all);

    const mode_t before = umask(077);
    const test_support::Output r = RunTool({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", root.string()});
    umask(before);
    ASSERT_EQ(r.status, 0) << r.out;

    int dirs = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const fs::path rel = fs::relative(e.path(), root);
        const std::string mode = Mode(e.symlink_status().permissions());
        if (rel == "share")
            EXPECT_EQ(mode, "0750") << rel << ": a folder that was there was changed";
        else if (rel == fs::path("share") / "man")
            EXPECT_EQ(mode, "0700") << rel << ": a folder that was there was changed";
        else if (e.is_directory()) {
            EXPECT_EQ(mode, "0755") << rel;
            ++dirs;
        } else
            EXPECT_EQ(mode, rel == fs::path("bin") / "ondrelle" ? "0755" : "0644") << rel;
    }
    // bin, applications, metainfo, man1, doc and doc/ondrelle, and icons,
    // hicolor and each size and its apps.
    EXPECT_EQ(dirs, 16);
}

}  // namespace
