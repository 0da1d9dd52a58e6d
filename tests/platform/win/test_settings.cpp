/*
 * Checks the services that stand between Windows-style settings and the host system: paths, serial
 * ports, configured commands, registry values, the clock and command-line splitting. The fixture
 * moves the start directory to a scratch directory, so a test controls the settings by writing
 * platform.ini there, or gets the defaults by leaving it out. Tests write the file first and then
 * query, and they do so again within one test to see a change take effect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/win/Paths.h"
#include "platform/win/PlatformSettings.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = StartDir();
        dir_ = fs::temp_directory_path() / ("qm-settings-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        SetStartDir(dir_);
    }
    void TearDown() override {
        // The start directory is global to the process, so it is restored here; otherwise later
        // tests would look for settings in a deleted directory.
        SetStartDir(saved_);
        fs::remove_all(dir_);
    }
    void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    void WriteIni(const std::string& text) { WriteFile(dir_ / "platform.ini", text); }

    fs::path saved_;
    fs::path dir_;
};

TEST(StartDirTest, IsTheDirectoryAtStartAndHoldsDataAndLog) {
    // Holds only while the start directory is still the one the process began in, so it relies on
    // the fixtures putting it back.
    EXPECT_EQ(StartDir(), fs::current_path());
    EXPECT_EQ(DataDir(), StartDir() / "data");
    EXPECT_EQ(LogDir(), StartDir() / "log");
}

TEST_F(SettingsTest, ConfiguredValuesBecomePaths) {
    WriteIni("[Drives]\nD=/srv/d-drive\na=/media/floppy\n");
    // A mapped drive is replaced by its directory, so D:\db becomes /srv/d-drive plus /db, with or
    // without the slash after the colon. C has no entry and stands for the root. Relative paths
    // stay relative, a trailing slash is kept, and "1:" is no drive because a digit is no drive
    // letter.
    const struct {
        const char* value;
        fs::path want;
    } cases[] = {
        {"C:\\charts\\", "/charts/"},
        {"c:\\zavaruza\\vdf5\\dfrun.exe", "/zavaruza/vdf5/dfrun.exe"},
        {"D:\\db", "/srv/d-drive/db"},
        {"d:db\\id", "/srv/d-drive/db/id"},
        {"A:duruvi.txt", "/media/floppy/duruvi.txt"},
        {"A:\\quilh.lst", "/media/floppy/quilh.lst"},
        {"A:", "/media/floppy"},
        {"charts\\cm93\\", "charts/cm93/"},
        {"/already/posix", "/already/posix"},
        {"", ""},
        {"1:notadrive", "1:notadrive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ConfigPath(c.value), c.want);
    }
}

TEST_F(SettingsTest, DefaultsWithoutPlatformIni) {
    // Without an entry, A: leads to "diskette" below the start directory, while other drives such
    // as E: fall back to the root.
    EXPECT_EQ(ConfigPath("A:duruvi.zip"), dir_ / "diskette" / "duruvi.zip");
    EXPECT_EQ(ConfigPath("E:\\x"), fs::path("/x"));
    // Port numbers start at 1 and device numbers at 0, so COM12 gives ttyS11. COM0 would need a
    // device of -1 and yields an empty name, as do names without a number.
    const struct {
        const char* name;
        const char* device;
    } ports[] = {{"COM1", "/dev/ttyS0"}, {"com4", "/dev/ttyS3"}, {"COM12", "/dev/ttyS11"},
                 {"COM0", ""},           {"COM", ""},           {"LPT1", ""},
                 {"COMx", ""},           {"", ""}};
    for (const auto& p : ports) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(ComPortDevice(p.name), p.device);
    }
    EXPECT_EQ(TextViewerCommand(), std::vector<std::string>{"xdg-open"});
    EXPECT_TRUE(ShutdownCommand().empty());
    EXPECT_EQ(Viewer3DCommandLine(), "Reliefview");
    EXPECT_EQ(RegistryFile(), dir_ / "registry.ini");
    EXPECT_EQ(PlatformSetting("Commands", "Nothing", "fb"), "fb");
}

TEST_F(SettingsTest, PlatformIniOverridesEachService) {
    WriteIni(
        "[ports]\ncom1 = /dev/ttyUSB0\n"
        "[Commands]\nOpenText=\"/opt/my editor/bin/edit\" --new-window\nShutdown=systemctl poweroff\n"
        "Viewer3D = /opt/viewer/bin/relief --follow\n"
        "[Registry]\nFile=/etc/quillmap/registry.ini\n");
    EXPECT_EQ(ComPortDevice("COM1"), "/dev/ttyUSB0");
    // Overrides apply to one port at a time: COM2 is not listed and keeps its default device.
    EXPECT_EQ(ComPortDevice("COM2"), "/dev/ttyS1");
    EXPECT_EQ(TextViewerCommand(), (std::vector<std::string>{"/opt/my editor/bin/edit", "--new-window"}));
    EXPECT_EQ(ShutdownCommand(), (std::vector<std::string>{"systemctl", "poweroff"}));
    // Unlike the other two commands, this one comes back as a single unsplit line.
    EXPECT_EQ(Viewer3DCommandLine(), "/opt/viewer/bin/relief --follow");
    EXPECT_EQ(RegistryFile(), fs::path("/etc/quillmap/registry.ini"));
}

TEST_F(SettingsTest, RegistryValuesReadFromTheStandIn) {
    // A relative path with a backslash, taken from the start directory, so it leads to the file
    // written below.
    WriteIni("[Registry]\nFile=reg\\lock.ini\n");
    fs::create_directories(dir_ / "reg");
    WriteFile(dir_ / "reg" / "lock.ini",
              "[SOFTWARE\\Corvanta Tech. Inc.]\n"
              "PW1=hex:3d 00 41,7e\n"
              "PW2=plain text\n"
              "PW3=\n"
              "PW5=hex:4\n"
              "PW6=hex:zz\n");
    const std::string key = "SOFTWARE\\Corvanta Tech. Inc.";
    // "hex:" values become raw bytes, with blanks and commas as separators: 3d, 00, 41 and 7e give
    // 4 bytes. The explicit length keeps the zero in the expected string.
    EXPECT_EQ(ReadRegistryString(key, "PW1"), std::optional<std::string>(std::string("=\0A~", 4)));
    // The root key in front is dropped, and key and value names match without regard to case.
    EXPECT_EQ(ReadRegistryString("HKEY_LOCAL_MACHINE\\software\\corvanta tech. inc.", "pw2"),
              std::optional<std::string>("plain text"));
    // An empty value is present and reads as an empty string; PW4 below does not exist and gives
    // no value at all.
    EXPECT_EQ(ReadRegistryString(key, "PW3"), std::optional<std::string>(""));
    EXPECT_EQ(ReadRegistryString(key, "PW4"), std::nullopt);
    EXPECT_EQ(ReadRegistryString(key, "PW5"), std::nullopt) << "odd digit count";
    EXPECT_EQ(ReadRegistryString(key, "PW6"), std::nullopt) << "not hexadecimal";
    EXPECT_EQ(ReadRegistryString("SOFTWARE\\Other", "PW1"), std::nullopt);
    fs::remove(dir_ / "reg" / "lock.ini");
    EXPECT_EQ(ReadRegistryString(key, "PW2"), std::nullopt);
}

TEST_F(SettingsTest, ClockRequestsAreOnlyRecordedByDefault) {
    ClearRecordedClockRequests();
    SystemTimeUtc t;
    // `minute` is left alone here and is expected to be recorded as 0, which tells this request
    // from the second one with 30.
    t.year = 2026;
    t.month = 12;
    t.day = 19;
    t.hour = 14;
    const auto before = GetSystemTimeUtc();
    EXPECT_FALSE(SetSystemTimeUtc(t));
    // An explicit 0 must act like the missing setting: the call returns false and the request is
    // only added to the list.
    WriteIni("[Clock]\nSetSystemClock=0\n");
    t.minute = 30;
    EXPECT_FALSE(SetSystemTimeUtc(t));
    const auto recorded = RecordedClockRequests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].minute, 0);
    EXPECT_EQ(recorded[1].minute, 30);
    EXPECT_EQ(recorded[1].hour, 14);
    const auto after = GetSystemTimeUtc();
    // Just the year is compared, since the smaller fields may drop when the run crosses the end of
    // a day, month or year.
    EXPECT_GE(after.year, before.year) << "the clock must not have moved back";
    EXPECT_TRUE(after.month >= 1 && after.month <= 12 && after.day >= 1 && after.day <= 31);
    EXPECT_LT(after.milliseconds, 1000);
    ClearRecordedClockRequests();
    EXPECT_TRUE(RecordedClockRequests().empty());
}

TEST(CommandLineTest, SplitsLikeAWindowsCommandLine) {
    // A backslash is special only before a quote. In a\\"b c" the pair becomes one backslash and
    // the quote opens, giving a\b c; in \"hi\" the quotes are literal. A doubled quote inside
    // quotes gives one. Quoted nothing is one empty word, whereas an empty line has none. Shell
    // characters such as ; and $ are plain text.
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"Reliefgen", {"Reliefgen"}},
        {"  notepad   log\\pos.txt ", {"notepad", "log\\pos.txt"}},
        {"C:\\zavaruza\\vdf5\\dfrun.exe c:\\zavaruza\\placedir\\zuvozud1.vd5",
         {"C:\\zavaruza\\vdf5\\dfrun.exe", "c:\\zavaruza\\placedir\\zuvozud1.vd5"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"\"in \"\"quotes\"\"\"", {"in \"quotes\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"rm -rf ; echo $HOME `x`", {"rm", "-rf", ";", "echo", "$HOME", "`x`"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.words);
    }
}

}  // namespace
