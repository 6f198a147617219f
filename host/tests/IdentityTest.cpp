// Where an instance finds its folders: registry values first, then the configuration folder, then the
// documents folder, with every folder it settles on existing.
#include "foundation/podoGlobals.h"
#include "foundation/podoLog.h"
#include "host/KestraneVST.h"
#include "foundation/tests/portable/PortableTest.h"
#include "host/tests/TestHome.h"
#include "tools/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Serializes access to debugLines, so appends from the debug sink and searches in logged() never
// overlap.
std::mutex linesMutex;
std::vector<std::string> debugLines;

// Installed as the debug sink in SetUp; it stores each piece it receives as a narrow string, so
// logged() can search with plain std::string text.
void captureLine(const char16_t *piece)
{
    std::lock_guard<std::mutex> lock(linesMutex);
    debugLines.emplace_back(podoStr(piece).getNarrow());
}

// Returns true as soon as any captured piece contains text as a substring, so a line with extra
// words around the expected text still matches.
bool logged(const std::string &text)
{
    std::lock_guard<std::mutex> lock(linesMutex);
    for (const auto &l : debugLines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// Answers the version query with 2400 and every other opcode with 0, which is enough for an
// instance to be built without a real host.
intptr_t quietHost(AEffect *, int32_t opcode, int32_t, intptr_t, void *, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// onProcessReplacing does nothing because these cases only check what construction sets up: the
// folders, the registry values and the log.
class Instance : public KestraneVSTInstrument
{
public:
    Instance() : KestraneVSTInstrument(quietHost, 1, 128) {}
    void onProcessReplacing(float **, float **, int32_t) override {}
};

std::string text(const podoStr &s) { return s.getNarrow(); }

// The folders the instance adds are written with the system's preferred separator, as a user reads them.
const std::string separator(1, char(podo::preferredSeparator()));
// With '/' as the separator this is "/Kestrane/Quorix/", so config + inProduct is the expected
// user folder, trailing separator included.
const std::string inProduct = separator + "Kestrane" + separator + "Quorix" + separator;

// Each case gets its own folders inside the process's temporary home.
class Identity : public ::testing::Test
{
protected:
    // The environment is redirected before any Instance exists, because an instance resolves its
    // folders while it is being constructed.
    void SetUp() override
    {
        // Naming root after the current case keeps each case's folders, registry files and blocked
        // file apart from those of the other cases.
        root = qtest::testHome() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root);
        config = root + "/config";
        documents = root + "/Documents";
        for (const char *name : kVariables) {
            const char *value = std::getenv(name);
            // An unset variable is saved as nullopt, so TearDown can unset it again instead of
            // setting it to an empty string.
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        qtestos::setEnv(qtestos::configFolderVariable, config.c_str());
        qtestos::setEnv("XDG_DOCUMENTS_DIR", documents.c_str());
        // Both registry stores live as files under root, so a value written by one instance is
        // read by the next instance made in the same case.
        qtestos::setEnv("QUORIX_REGISTRY", (root + "/registry").c_str());
        qtestos::setEnv("QUORIX_REGISTRY_SYSTEM", (root + "/registry-system").c_str());
        // Lines are cleared only after the sink is installed, so lines from earlier cases never
        // reach this case's checks.
        previousSink = podo::setDebugSink(captureLine);
        std::lock_guard<std::mutex> lock(linesMutex);
        debugLines.clear();
    }
    void TearDown() override
    {
        podo::setDebugSink(previousSink);
        // The other tests of this process find the environment as it was.
        for (size_t i = 0; i < std::size(kVariables); ++i) {
            // saved was filled in kVariables order, so saved[i] belongs to kVariables[i].
            if (saved[i])
                qtestos::setEnv(kVariables[i], saved[i]->c_str());
            else
                qtestos::unsetEnv(kVariables[i]);
        }
    }
    static constexpr const char *kVariables[] = {qtestos::configFolderVariable, "XDG_DOCUMENTS_DIR", "QUORIX_REGISTRY",
                                                 "QUORIX_REGISTRY_SYSTEM"};
    std::vector<std::optional<std::string>> saved;

    // A path below a regular file: nothing can ever be created there, not even by root.
    std::string blockedPath()
    {
        // The temporary ofstream writes and closes at the end of this statement, so the file
        // exists before the path below it is returned.
        std::string file = root + "/a-file";
        std::ofstream(file) << "x";
        return file + "/below";
    }

    std::string root, config, documents;
    podo::DebugSink previousSink = nullptr;
};

} // namespace

TEST_F(Identity, WithoutRegistryValuesTheUserFolderIsMadeInTheConfigurationFolder)
{
    Instance plug;
    const ProductPaths &p = plug.getPaths();
    EXPECT_EQ(text(p.userFolder), config + inProduct);
    EXPECT_TRUE(fs::is_directory(config + "/Kestrane/Quorix"));
    // Only the folder's own entries are listed, which is enough to find a leftover from the
    // writability probe.
    for (const auto &entry : fs::directory_iterator(config + "/Kestrane/Quorix"))
        EXPECT_EQ(entry.path().filename().string().find("podo-temp-file-writable"), std::string::npos)
            << "the writable test leaves no trace";
    EXPECT_EQ(text(p.logFile), config + inProduct + "Quorix.log");
    // No Path value is in the machine registry, so the application folder is the module's folder.
    EXPECT_EQ(text(p.appFolder), text(p.moduleFolder)) << "no Path value: the module's folder";
    EXPECT_TRUE(text(p.moduleFolder).back() == '/' || text(p.moduleFolder).back() == '\\');
    EXPECT_TRUE(fs::is_directory(text(p.moduleFolder)));
    EXPECT_EQ(plug.getByteOrderMark(), 76);
    // The chosen user folder is logged in the same form that getPaths() returns it.
    EXPECT_TRUE(logged("Kestrane:Quorix: Path(Usr): " + config + inProduct));
}

TEST_F(Identity, AnUnusableConfigurationFolderFallsBackToADocumentsFolderThatIsCreated)
{
#ifdef _WIN32
    GTEST_SKIP() << "the documents folder is the system's known folder here, not one a test can choose";
#endif
    // The blocked path is set before the Instance is made, because the folders are chosen in its
    // constructor.
    config = blockedPath();
    qtestos::setEnv(qtestos::configFolderVariable, config.c_str());
    Instance plug;
    EXPECT_TRUE(logged("(warning) Kestrane:Quorix: User path (AppData) not accessible."));
    EXPECT_EQ(text(plug.getUserPath()), documents + inProduct);
    EXPECT_TRUE(fs::is_directory(documents + "/Kestrane/Quorix")) << "log lines and user files need it to exist";
}

TEST_F(Identity, RegistryValuesChooseTheFolders)
{
    // This instance is used only to write values; the Instance made after it picks them up while
    // it is being constructed.
    Instance writer;
    std::string user = root + "/chosen/user"; // its parent does not exist either
    ASSERT_TRUE(writer.writeRegistryString(0x10001, podoStr("UserPath"), podoStr(user.c_str())));
    ASSERT_TRUE(writer.writeMachineRegistryString(podoStr("Path"), podoStr((root + "/library").c_str())));
    Instance plug;
    EXPECT_EQ(text(plug.getPaths().appFolder), root + "/library" + separator);
    // The stored value has no trailing separator, and the instance adds one.
    EXPECT_EQ(text(plug.getUserPath()), user + separator);
    EXPECT_TRUE(fs::is_directory(user));
    podoStr back;
    EXPECT_TRUE(plug.readRegistryString(1, podoStr("UserPath"), &back));
    EXPECT_EQ(text(back), user);
    // A missing value returns false and leaves back untouched, as the next check shows.
    EXPECT_FALSE(plug.readRegistryString(1, podoStr("Initial Preset"), &back));
    EXPECT_EQ(text(back), user) << "a missing value leaves the output alone";
}

TEST_F(Identity, AUserPathThatCannotBeMadeIsReportedAndReplaced)
{
    Instance writer;
    ASSERT_TRUE(writer.writeRegistryString(0x10001, podoStr("UserPath"), podoStr(blockedPath().c_str())));
    Instance plug;
    EXPECT_TRUE(logged("(warning) Kestrane:Quorix: User path not makeable."));
    // When the registry's user path cannot be made, the configuration folder is used, not the
    // documents folder.
    EXPECT_EQ(text(plug.getUserPath()), config + inProduct);
}

TEST_F(Identity, TheLogFileStaysOnWhileAnyInstanceLives)
{
    auto first = std::make_unique<Instance>();
    auto second = std::make_unique<Instance>();
    // The path is read while both instances are alive; it is the same file for every instance, so
    // it stays valid after first is gone.
    std::string logFile = text(second->getPaths().logFile);
    first.reset();
    // The log stays open while any instance remains, so this message reaches the file.
    podo::logMessage(3, true, "still logging after one instance went");
    std::string contents = qtest::readFile(logFile);
    EXPECT_NE(contents.find("still logging after one instance went"), std::string::npos);
    second.reset();
    podo::logMessage(3, true, "after the last one");
    // Once the last instance is gone the file is closed, so this message never reaches it.
    EXPECT_EQ(qtest::readFile(logFile).find("after the last one"), std::string::npos);
}

TEST_F(Identity, RelativeFolderSettingsAreNeverTakenFromTheWorkingFolder)
{
    // Relative settings are not folders (they would depend on the host's working folder): the
    // configuration folder falls back to the home folder's own.
    qtestos::setEnv(qtestos::configFolderVariable, "relative/config");
    // The relative setting is in place before construction, which is when it would be read.
    Instance plug;
    std::string user = text(plug.getUserPath());
#ifdef _WIN32
    // The system's own roaming application data folder.
    EXPECT_TRUE(fs::path(user).is_absolute()) << user;
    EXPECT_NE(user.find(inProduct), std::string::npos) << user;
    // What a user reads there (the log lines, the report) has the system's separators only.
    EXPECT_EQ(user.find('/'), std::string::npos) << user;
    EXPECT_EQ(text(plug.getPaths().logFile).find('/'), std::string::npos) << text(plug.getPaths().logFile);
    EXPECT_TRUE(logged("Kestrane:Quorix: Path(Usr): " + user)) << "the log shows it as it is";
#else
    // Off Windows the fallback is the .config folder inside the test home.
    EXPECT_EQ(user, qtest::testHome() + "/.config/Kestrane/Quorix/");
    EXPECT_EQ(text(plug.getPaths().logFile).front(), '/');
#endif
    // Nothing was created relative to the working folder.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(Identity, RelativeRegistryValuesAreNotFolders)
{
    Instance writer;
    ASSERT_TRUE(writer.writeRegistryString(0x10001, podoStr("UserPath"), podoStr("relative-user")));
    ASSERT_TRUE(writer.writeMachineRegistryString(podoStr("Path"), podoStr("relative-library")));
    Instance plug;
    // The relative value is rejected, so the default configuration folder is used.
    EXPECT_EQ(text(plug.getUserPath()), config + inProduct);
    EXPECT_EQ(text(plug.getPaths().appFolder), text(plug.getPaths().moduleFolder));
    EXPECT_FALSE(fs::exists("relative-user"));
    // The warning quotes the rejected value as it was written.
    EXPECT_TRUE(logged("(warning) Kestrane:Quorix: User path is not absolute: relative-user"));
}
