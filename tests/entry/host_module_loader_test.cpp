// The host module loader on real files: a temporary tree whose folders and
// module are made writable by others, given to another user (nobody; the tests
// run as root in CI), replaced by a symbolic link or a FIFO; module images cut
// short, emptied or of another machine; modules of this and another version
// loaded through the places; and which places an executable is given.
#include "host/shared/host_module_loader.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using velmar::host::shared::checkModuleImage;
using velmar::host::shared::HostEntryPoints;
using velmar::host::shared::HostModuleLoader;
using velmar::host::shared::modulePlaces;
using velmar::host::shared::openTrustedModule;

// A path that cannot be opened gives an empty vector, not an error, so a caller has to check the
// size before it reads a header out of the bytes.
std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating keeps an existing file's owner and mode, so a module rewritten here still has the
// 0644 that SetUp gave it. The temporary stream closes at the end of the statement, so the bytes
// are in the file before the next open.
void writeFile(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Falls back to 65534, the usual number of that user on Linux, where the user database has no such
// entry. The tests need only an id that is neither root nor the user running them.
uid_t nobody() {
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

// A folder of its own under the system's temporary folder (root-owned, sticky),
// readable by all: base/place/velmar-test.so, a copy of the test module.
class ModuleTree : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/velmar-modules-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        base = name;
        // mkdtemp creates the folder with 0700 and create_directory is subject to the umask.
        // Setting the modes by hand makes the starting tree the same whatever the umask is, so a
        // refusal comes from what a test planted.
        chmod(base.c_str(), 0755);
        place = base + "/place";
        fs::create_directory(place);
        chmod(place.c_str(), 0755);
        module = place + "/velmar-test.so";
        fs::copy_file(VELMAR_TEST_MODULE, module);
        chmod(module.c_str(), 0644);
    }
    // remove_all deletes a symbolic link itself and does not follow it, so trees with a planted
    // link are cleaned up like the others.
    void TearDown() override { fs::remove_all(base); }

    // openTrustedModule's refusal of the tree's module, or "" where it opens.
    std::string refusal(bool& missing) {
        std::string reason;
        // The effective user is passed as the owner to accept, because the tree belongs to whoever
        // runs the tests, root or not.
        const int fd = openTrustedModule(place, "velmar-test.so", geteuid(), missing, reason);
        if (fd >= 0) {
            // The descriptor belongs to the caller once the call succeeds, so it is closed here;
            // the tests want just the verdict.
            close(fd);
            return "";
        }
        return reason;
    }
    // For tests where the module is there but unacceptable: it also fails the test if the loader
    // reports the file as missing, since a missing file sends the loader on to the next place
    // while a refusal stops it.
    std::string refusal() {
        bool missing = false;
        std::string reason = refusal(missing);
        EXPECT_FALSE(missing) << reason;
        return reason;
    }

    std::string base, place, module;
};

struct Planted {
    const char* name;
    // Changes the good tree that SetUp built, before the loader looks at it. Each row makes one
    // thing wrong, so the reason can be tied to it.
    std::function<void(const std::string& base, const std::string& place, const std::string& module)> plant;
    const char* refused;  // a part of the reason, or "" where the module is taken
    bool asAnotherUser;   // needs chown
};

// A failing row is named by its name, not its bytes.
void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one ModuleTree already has.
class ModuleTrust : public ModuleTree, public testing::WithParamInterface<Planted> {};

TEST_P(ModuleTrust, RefusesWhatAnotherUserCouldHaveWritten) {
    const Planted& planted = GetParam();
    if (planted.asAnotherUser && geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    planted.plant(base, place, module);
    const std::string reason = refusal();
    // The accepted case needs its own exact comparison: find("") succeeds at position 0 in every
    // string, so the search below would pass for a refusal too.
    if (*planted.refused == '\0') {
        EXPECT_EQ(reason, "");
    } else {
        EXPECT_NE(reason.find(planted.refused), std::string::npos) << reason;
    }
}

auto mode(const std::string& path, mode_t bits) { chmod(path.c_str(), bits); }
// A group of -1 leaves the group as it is. A chown that fails is reported here, as otherwise the
// row would test an unchanged tree.
auto owner(const std::string& path, uid_t user) { EXPECT_EQ(chown(path.c_str(), user, static_cast<gid_t>(-1)), 0); }

// Reasons about a folder carry its path, as in "/place belongs to user", while those about the
// module say "it". The expected parts therefore also check which of the two was blamed.
INSTANTIATE_TEST_SUITE_P(
    Tree, ModuleTrust,
    testing::Values(Planted{"TrustedTree", [](auto&, auto&, auto&) {}, "", false},
                    Planted{"FolderGroupWritable", [](auto&, auto& p, auto&) { mode(p, 0775); },
                            "/place may be written by its group", false},
                    Planted{"FolderAboveWorldWritable", [](auto& b, auto&, auto&) { mode(b, 0777); },
                            "may be written by every user", false},
                    Planted{"RootOwnedStickyFolderAbove", [](auto& b, auto&, auto&) { mode(b, 01777); }, "", false},
                    Planted{"StickyFolderOfAnotherUser",
                            [](auto& b, auto&, auto&) {
                                // The sticky bit stops other users from renaming or deleting
                                // entries, but not the folder's owner. The same 01777 is therefore
                                // accepted on the tree's own folder and refused once that folder
                                // is nobody's.
                                owner(b, nobody());
                                mode(b, 01777);
                            },
                            "belongs to user", true},
                    Planted{"FolderOfAnotherUser", [](auto&, auto& p, auto&) { owner(p, nobody()); },
                            "/place belongs to user", true},
                    Planted{"ModuleOfAnotherUser", [](auto&, auto&, auto& m) { owner(m, nobody()); },
                            "it belongs to user", true},
                    Planted{"ModuleGroupWritable", [](auto&, auto&, auto& m) { mode(m, 0664); },
                            "it may be written by its group", false},
                    Planted{"ModuleWorldWritable", [](auto&, auto&, auto& m) { mode(m, 0646); },
                            "it may be written by every user", false},
                    Planted{"ModuleASymbolicLink",
                            [](auto& b, auto&, auto& m) {
                                // The link's target is the same good module, with its owner and
                                // mode unchanged and in a good folder, so the link itself is the
                                // one thing left to refuse.
                                fs::rename(m, b + "/elsewhere.so");
                                fs::create_symlink(b + "/elsewhere.so", m);
                            },
                            "it is a symbolic link", false},
                    Planted{"FifoInItsPlace",
                            [](auto&, auto&, auto& m) {
                                fs::remove(m);
                                // Opening a FIFO for reading normally blocks until a writer comes,
                                // and none does here, so a loader that opened it that way would
                                // hang this test instead of failing it.
                                mkfifo(m.c_str(), 0644);
                            },
                            "it is not a regular file", false},
                    Planted{"PlaceLinkedToAWritableFolder",
                            [](auto& b, auto& p, auto&) {
                                // The place becomes a link to a folder anyone may write. The
                                // reason has to name /open, which shows that the folder behind the
                                // link is judged and not just the link.
                                fs::rename(p, b + "/open");
                                mode(b + "/open", 0777);
                                fs::create_symlink(b + "/open", p);
                            },
                            "/open may be written by every user", false}),
    [](const testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

TEST_F(ModuleTree, MissingFileOrFolderIsNoRefusal) {
    bool missing = false;
    fs::remove(module);
    EXPECT_NE(refusal(missing), "");
    EXPECT_TRUE(missing);
    // fs::remove deletes a folder only when it is empty, which this one is since the module went
    // above.
    fs::remove(place);
    // Reset so that the second answer cannot be left over from the first call.
    missing = false;
    EXPECT_NE(refusal(missing), "");
    EXPECT_TRUE(missing);
}

struct Damage {
    const char* name;
    std::function<void(std::vector<char>& image)> damage;
    const char* said;  // a part of checkModuleImage's reason
};

// The reference points into the vector's buffer, so it must not be kept across a resize, and the
// image must hold at least a whole header. The rows below fetch it anew for each change.
ElfW(Ehdr) & headerOf(std::vector<char>& image) { return *reinterpret_cast<ElfW(Ehdr)*>(image.data()); }

// Where the last loadable segment's bytes end in the file.
uint64_t loadsEnd(std::vector<char>& image) {
    const ElfW(Ehdr)& header = headerOf(image);
    uint64_t end = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        // The cast comes before the addition, so i steps over whole program headers and not bytes.
        const auto* segment = reinterpret_cast<const ElfW(Phdr)*>(image.data() + header.e_phoff) + i;
        if (segment->p_type == PT_LOAD) {
            // Uses p_filesz and not p_memsz, because zero-filled data takes memory but no bytes in
            // the file. Segments at 0x0 with 0x500 bytes and at 0x2000 with 0x300 give 0x2300. The
            // maximum makes the result independent of their order.
            end = std::max<uint64_t>(end, segment->p_offset + segment->p_filesz);
        }
    }
    return end;
}

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class ModuleImage : public ModuleTree, public testing::WithParamInterface<Damage> {};

TEST_P(ModuleImage, RefusesWhatWouldFaultWhenMapped) {
    // Read afresh from the built module for each row, so damage from one row does not reach the
    // next.
    std::vector<char> image = readFile(VELMAR_TEST_MODULE);
    ASSERT_GT(image.size(), sizeof(ElfW(Ehdr)));
    GetParam().damage(image);
    writeFile(module, image);
    const int fd = open(module.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The check gets the open descriptor and the size separately; the size passed is that of the
    // damaged image, which is what the file now holds.
    const std::string said = checkModuleImage(fd, image.size());
    close(fd);
    if (*GetParam().said == '\0') {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
        // Runs the same file through openTrustedModule, whose reason must contain the whole text
        // from checkModuleImage. This shows that opening a module includes the image check.
        EXPECT_NE(refusal().find(said), std::string::npos) << "the loader says it too";
    }
}

// AnotherMachine subtracts the header's machine from the sum of the two, which yields the other
// one: 183 + 62 - 62 = 183 on x86-64, and 62 on AArch64. The rows therefore work on both. An
// offset of size - 8 leaves eight bytes, too few for even one table entry.
INSTANTIATE_TEST_SUITE_P(
    Images, ModuleImage,
    testing::Values(Damage{"Whole", [](auto&) {}, ""},
                    Damage{"CutToHalf", [](auto& i) { i.resize(i.size() / 2); }, "is cut short"},
                    Damage{"ZeroBytes", [](auto& i) { i.clear(); }, "is empty"},
                    Damage{"ShorterThanItsHeader", [](auto& i) { i.resize(20); }, "too short for an ELF header"},
                    Damage{"NoElf", [](auto& i) { i[1] = 'X'; }, "is no ELF file"},
                    Damage{"AnotherMachine",
                           [](auto& i) { headerOf(i).e_machine = EM_AARCH64 + EM_X86_64 - headerOf(i).e_machine; },
                           "is built for ELF machine"},
                    Damage{"AnotherClass", [](auto& i) { i[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64; },
                           "-bit ELF file"},
                    Damage{"NoSharedObject", [](auto& i) { headerOf(i).e_type = ET_EXEC; }, "is no shared object"},
                    // With no section table to betray it, only the segments tell the cut.
                    Damage{"CutInsideItsLoadsWithoutSectionTable",
                           [](auto& i) {
                               headerOf(i).e_shoff = 0;
                               headerOf(i).e_shnum = 0;
                               // loadsEnd is worked out before the resize, while the headers are
                               // intact. Loads ending at byte 8960 leave a file of 8959, so the
                               // last segment lacks exactly one byte.
                               i.resize(loadsEnd(i) - 1);
                           },
                           "a segment ends at byte"},
                    Damage{"SectionTablePastTheEnd", [](auto& i) { headerOf(i).e_shoff = i.size() - 8; },
                           "its section headers end past"},
                    Damage{"ProgramHeadersPastTheEnd", [](auto& i) { headerOf(i).e_phoff = i.size() - 8; },
                           "its program headers end past"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(ModuleTree, LoadsFromTheFirstPlaceThatHoldsOne) {
    HostEntryPoints points;
    std::string reason;
    // The first place does not exist, so a successful load shows that an absent folder is passed
    // over and the next place is tried.
    HostModuleLoader own({base + "/none", place}, VELMAR_VERSION, geteuid());
    ASSERT_TRUE(own.load("velmar-test.so", points, reason)) << reason;
    EXPECT_NE(points.create, nullptr);
    EXPECT_NE(points.destroy, nullptr);
}

struct Mapped {
    const char* name;
    const char* module;
    const char* said;  // what follows the module's path in the reason
};

void PrintTo(const Mapped& mapped, std::ostream* out) { *out << mapped.name; }

class ModuleOnceMapped : public ModuleTree, public testing::WithParamInterface<Mapped> {};

TEST_P(ModuleOnceMapped, RefusesWhatIsNoHostModuleOfThisVersion) {
    // A new file, not the loaded one rewritten: what is mapped stays as it was.
    fs::remove(module);
    fs::copy_file(GetParam().module, module);
    chmod(module.c_str(), 0644);
    HostEntryPoints points;
    std::string reason;
    HostModuleLoader loader({place}, VELMAR_VERSION, geteuid());
    EXPECT_FALSE(loader.load("velmar-test.so", points, reason));
    // Compared whole, not searched, so the path must come first and nothing may follow the
    // expected text.
    EXPECT_EQ(reason, module + GetParam().said);
    // A failed load must leave both entry points null, so a caller cannot end up calling into a
    // module that was turned down.
    EXPECT_EQ(points.create, nullptr);
    EXPECT_EQ(points.destroy, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleOnceMapped,
                         testing::Values(Mapped{"OfAnotherVersion", VELMAR_OTHER_TEST_MODULE,
                                                " refused: it is Velmar 0.0-other's, not " VELMAR_VERSION "'s"},
                                         Mapped{"OfNoVersion", VELMAR_UNVERSIONED_TEST_MODULE,
                                                " refused: it names no version, so it is no Velmar host module"},
                                         Mapped{"NeedingWhatNoLibraryHas", VELMAR_UNRESOLVED_TEST_MODULE,
                                                ": undefined symbol: velmar_test_module_unresolved"}),
                         [](const testing::TestParamInfo<Mapped>& info) { return std::string(info.param.name); });

TEST_F(ModuleTree, FirstPlaceHoldingOneIsWhatIsSaid) {
    HostEntryPoints points;
    std::string reason;
    fs::create_directory(base + "/first");
    chmod((base + "/first").c_str(), 0755);
    // An empty file stands in the first place while the second holds a good module. The load must
    // still fail: a module that is present but refused ends the search, unlike one that is
    // missing.
    writeFile(base + "/first/velmar-test.so", {});
    HostModuleLoader loader({base + "/first", place}, VELMAR_VERSION, geteuid());
    EXPECT_FALSE(loader.load("velmar-test.so", points, reason));
    EXPECT_EQ(reason, base + "/first/velmar-test.so refused: it is empty");

    HostModuleLoader nowhere({base + "/a", base + "/b"}, VELMAR_VERSION, geteuid());
    EXPECT_FALSE(nowhere.load("velmar-test.so", points, reason));
    // With no place holding the file, the reason lists the places in the order they were given,
    // joined by "or".
    EXPECT_EQ(reason, "no velmar-test.so in " + base + "/a or " + base + "/b");
}

TEST_F(ModuleTree, BuildTreeExecutablesTakeTheBuildsModulesOthersTheInstalledOnes) {
    const std::string tree = base + "/build";
    fs::create_directories(tree + "/tests");
    // This sibling's path begins with the tree's own path as plain text, so it catches a
    // comparison of prefixes that ignores where a folder name ends.
    fs::create_directories(base + "/build-copy");
    // The installed folder is given twice but expected once below, so a repeated place must be
    // dropped.
    const velmar::host::shared::ModulePlaces places{
        {"/usr/lib/velmar/hosts", "/usr/lib/velmar/hosts"}, tree, tree + "/lib/velmar/hosts"};
    const std::vector<std::string> build{tree + "/lib/velmar/hosts"};
    const std::vector<std::string> installed{"/usr/lib/velmar/hosts"};
    // Just the folders were created, not the executables, so the choice has to rest on the path
    // and not on the executable being there.
    EXPECT_EQ(modulePlaces(tree + "/velmar", places), build);
    EXPECT_EQ(modulePlaces(tree + "/tests/velmar_full_screen", places), build);
    EXPECT_EQ(modulePlaces(base + "/build-copy/velmar", places), installed) << "a sibling is not the tree";
    EXPECT_EQ(modulePlaces(base + "/velmar", places), installed);
    // With the tree deleted, the same executable path that gave the build's modules above must now
    // give the installed ones, so the answer depends on the tree existing as well as on the path.
    fs::remove_all(tree);
    EXPECT_EQ(modulePlaces(tree + "/velmar", places), installed) << "a tree that is gone";
}

}  // namespace
