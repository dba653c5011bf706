// The host table's walk against a fake environment, fake rows and a fake module
// source: rows tried in order where their variable is set, one that cannot be
// loaded or connect giving way to the next in one line naming both, VELMAR_HOST
// naming the one row tried, the last row kept unconnected; and the real table
// with its modules refused, said once with the box.
#include <cstdlib>
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/host_choice.h"

namespace {

using velmar::entry::ChosenHost;
using velmar::entry::HostRow;
using velmar::entry::ModuleSource;
using velmar::host::Host;
using velmar::host::shared::HostEntryPoints;

enum class Outcome { Connects, CannotConnect, MakesNone };

std::map<std::string, std::string> environment;
Outcome outcomes[3];
std::vector<int> made;  // the rows whose create ran, in order
int destroyed = 0;

const char* fakeEnvironment(const char* name) {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
}

class FakeHost final : public velmar::entry::NoHost {
public:
    explicit FakeHost(int row) { setReason(std::string(row == 0 ? "First" : row == 1 ? "Second" : "Last") + ": gone"); }
};

template <int Row>
Host* create(const char* version, volatile std::sig_atomic_t* termination, bool* started) {
    EXPECT_STREQ(version, VELMAR_VERSION);
    EXPECT_NE(termination, nullptr);
    made.push_back(Row);
    if (outcomes[Row] == Outcome::MakesNone) {
        return nullptr;
    }
    *started = outcomes[Row] == Outcome::Connects;
    return new FakeHost(Row);
}

int hostsMade() {
    int hosts = 0;
    for (int row : made) {
        hosts += outcomes[row] != Outcome::MakesNone ? 1 : 0;
    }
    return hosts;
}

void destroy(Host* host) {
    ++destroyed;
    delete host;
}

class FakeModules final : public ModuleSource {
public:
    bool load(const std::string& file, HostEntryPoints& points, std::string& reason) override {
        asked.push_back(file);
        if (!refusal.empty()) {
            reason = refusal;
            return false;
        }
        points = {create<0>, destroy};
        return true;
    }
    void unload(const std::string& file) override {
        unloaded.push_back(file);
        liveAtUnload = hostsMade() - destroyed;
    }
    std::string refusal;
    std::vector<std::string> asked;
    std::vector<std::string> unloaded;
    int liveAtUnload = 0;
};

// The first row is a module, the others linked; only the last needs no variable.
const HostRow rows[] = {
    {"first", "First", "FIRST_DISPLAY", "velmar-first.so", {}},
    {"second", "Second", "SECOND_DISPLAY", nullptr, {create<1>, destroy}},
    {"last", "Last", nullptr, nullptr, {create<2>, destroy}},
};

struct Walk {
    const char* name;
    std::map<std::string, std::string> environment;
    Outcome first, second, last;
    const char* refusal;  // the first row's module's, or "" where it loads
    std::vector<int> made;
    int chosen;  // the row in use, -1 for none
    bool connected;
    const char* said;  // where no host was made, the box's reason last
};

// A failing row is named by its name, not its bytes.
void PrintTo(const Walk& walk, std::ostream* out) { *out << walk.name; }

class HostTableWalk : public testing::TestWithParam<Walk> {};

TEST_P(HostTableWalk, TriesTheRowsInOrderAndSaysWhy) {
    const Walk& walk = GetParam();
    environment = walk.environment;
    outcomes[0] = walk.first;
    outcomes[1] = walk.second;
    outcomes[2] = walk.last;
    made.clear();
    destroyed = 0;
    FakeModules modules;
    modules.refusal = walk.refusal;
    std::string said;
    {
        ChosenHost chosen;
        EXPECT_EQ(chosen.start(rows, fakeEnvironment, modules, said), walk.connected);
        EXPECT_EQ(made, walk.made);
        if (walk.chosen < 0) {
            // The box says why, last.
            EXPECT_EQ(said + chosen.get().lastError() + "\n", walk.said);
            EXPECT_EQ(chosen.row(), nullptr);
        } else {
            EXPECT_EQ(said, walk.said);
            EXPECT_EQ(chosen.row(), &rows[walk.chosen]);
        }
        // Every host made but the one in use is gone at once; that one with the chooser.
        EXPECT_EQ(destroyed, hostsMade() - (walk.chosen >= 0 ? 1 : 0));
        // A module loaded for a host that gave way is let go of once its host is.
        const bool gaveWay = std::find(made.begin(), made.end(), 0) != made.end() && walk.chosen != 0;
        EXPECT_EQ(modules.unloaded, gaveWay ? std::vector<std::string>{"velmar-first.so"} : std::vector<std::string>{});
        EXPECT_EQ(modules.liveAtUnload, 0);
    }
    EXPECT_EQ(destroyed, hostsMade());
}

using O = Outcome;
INSTANTIATE_TEST_SUITE_P(
    Rows, HostTableWalk,
    testing::Values(
        Walk{"OnlyTheLastRowWithoutItsVariables", {}, O::Connects, O::Connects, O::Connects, "", {2}, 2, true, ""},
        Walk{"FirstRowWhoseVariableIsSet",
             {{"FIRST_DISPLAY", "f"}},
             O::Connects,
             O::Connects,
             O::Connects,
             "",
             {0},
             0,
             true,
             ""},
        Walk{"EmptyVariableCountsAsUnset",
             {{"FIRST_DISPLAY", ""}},
             O::Connects,
             O::Connects,
             O::Connects,
             "",
             {2},
             2,
             true,
             ""},
        Walk{"CannotConnectGivesWayToTheNext",
             {{"FIRST_DISPLAY", "f"}},
             O::CannotConnect,
             O::Connects,
             O::Connects,
             "",
             {0, 2},
             2,
             true,
             "velmar: First could not connect (gone); trying Last\n"},
        Walk{"EveryRowInOrder",
             {{"FIRST_DISPLAY", "f"}, {"SECOND_DISPLAY", "s"}},
             O::CannotConnect,
             O::CannotConnect,
             O::Connects,
             "",
             {0, 1, 2},
             2,
             true,
             "velmar: First could not connect (gone); trying Second\n"
             "velmar: Second could not connect (gone); trying Last\n"},
        Walk{"ModuleRefusedGivesWayToTheNext",
             {{"FIRST_DISPLAY", "f"}},
             O::Connects,
             O::Connects,
             O::Connects,
             "/m/velmar-first.so refused: it is empty",
             {2},
             2,
             true,
             "velmar: First could not be loaded (/m/velmar-first.so refused: it is empty); trying Last\n"},
        Walk{"HostOfAnotherVersionGivesWayToTheNext",
             {{"FIRST_DISPLAY", "f"}},
             O::MakesNone,
             O::Connects,
             O::Connects,
             "",
             {0, 2},
             2,
             true,
             "velmar: First made no host (it is not Velmar " VELMAR_VERSION "'s, or memory ran out); trying Last\n"},
        Walk{"LastRowUnconnectedIsKeptAndLeftToSayWhy",
             {},
             O::Connects,
             O::Connects,
             O::CannotConnect,
             "",
             {2},
             2,
             false,
             ""},
        Walk{"NamedRowIsTheOnlyOneTried",
             {{"VELMAR_HOST", "first"}, {"SECOND_DISPLAY", "s"}},
             O::CannotConnect,
             O::Connects,
             O::Connects,
             "",
             {0},
             0,
             false,
             "velmar: First could not connect (gone); VELMAR_HOST=first asks for no other host\n"},
        Walk{"NamedRowIsTriedWithoutItsVariable",
             {{"VELMAR_HOST", "second"}},
             O::Connects,
             O::Connects,
             O::Connects,
             "",
             {1},
             1,
             true,
             ""},
        Walk{"NamedModuleRefusedLeavesNoHost",
             {{"VELMAR_HOST", "first"}},
             O::Connects,
             O::Connects,
             O::Connects,
             "/m/velmar-first.so refused: it is empty",
             {},
             -1,
             false,
             "velmar: First could not be loaded (/m/velmar-first.so refused: it is empty); VELMAR_HOST=first asks "
             "for no other host\n"},
        Walk{"UnknownNameChoosesByTheDisplay",
             {{"VELMAR_HOST", "nosuch"}, {"FIRST_DISPLAY", "f"}},
             O::Connects,
             O::Connects,
             O::Connects,
             "",
             {0},
             0,
             true,
             "velmar: VELMAR_HOST=nosuch names no host (first or second or last); choosing by the display\n"}),
    [](const testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); });

// Every row of the real table is a module: with each refused, the walk tries
// Wayland where it is named, then X11, and the box says why no host was made.
TEST(HostTable, WaylandWhereNamedThenX11AlwaysEachAModule) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> asked;
        const char* said;
    };
    const Case cases[] = {
        {{{"WAYLAND_DISPLAY", "wayland-0"}},
         {"velmar-wayland.so", "velmar-x11.so"},
         "velmar: Wayland could not be loaded (refused: it is empty); trying X11\n"},
        {{}, {"velmar-x11.so"}, ""},
        {{{"VELMAR_HOST", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"velmar-x11.so"}, ""},
    };
    for (const Case& c : cases) {
        environment = c.environment;
        FakeModules modules;
        modules.refusal = "refused: it is empty";
        std::string said;
        ChosenHost chosen;
        EXPECT_FALSE(chosen.start(velmar::entry::hostTable(), fakeEnvironment, modules, said));
        EXPECT_EQ(modules.asked, c.asked);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(chosen.row(), nullptr);
        const bool named = c.environment.count("VELMAR_HOST") != 0;
        EXPECT_EQ(chosen.get().lastError(), std::string("velmar: X11 could not be loaded (refused: it is empty); ") +
                                                (named ? "VELMAR_HOST=x11 asks for no other host" : "no host is left"));
    }
}

}  // namespace
