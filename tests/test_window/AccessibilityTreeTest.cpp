// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears: the windows' accessibility tree, read over AT-SPI from another
// process, as an assistive technology reads it.
#include "tests/support/ChildProcess.h"

#include <atspi/atspi.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One accessible object as an assistive technology sees it: its role name, its name and its
// description.
struct Node {
    std::string role;
    std::string name;
    std::string description;
};

// Takes ownership of a string AT-SPI allocated, copies it and frees it. A null result becomes an
// empty string.
std::string taken(gchar* text)
{
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

void collect(AtspiAccessible* accessible, std::vector<Node>& nodes, int depth)
{
    // Stops the walk 40 levels down, so a cyclic or runaway tree cannot recurse without end.
    if (depth > 40)
        return;
    nodes.push_back({taken(atspi_accessible_get_role_name(accessible, nullptr)),
                     taken(atspi_accessible_get_name(accessible, nullptr)),
                     taken(atspi_accessible_get_description(accessible, nullptr))});
    const gint children = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
        if (!child)
            continue;
        collect(child, nodes, depth + 1);
        // Each child fetched by index is a new reference, released once its subtree has been read.
        g_object_unref(child);
    }
}

// The tree of the application of that name, once it has registered; nothing after the timeout.
std::optional<std::vector<Node>> treeOf(const std::string& application,
                                        std::chrono::milliseconds timeout, std::size_t fewestNodes)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // The desktop is fetched afresh each round, because the program registers with the
        // registry some time after it starts.
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint i = 0; i < apps; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app)
                continue;
            std::vector<Node> nodes;
            // Only the application with exactly that name is walked. For any other application
            // nodes stays empty, so with fewestNodes 0 the first application of any name would
            // already be returned.
            if (taken(atspi_accessible_get_name(app, nullptr)) == application)
                collect(app, nodes, 0);
            g_object_unref(app);
            // A tree smaller than fewestNodes counts as not ready yet. The application may have
            // registered before its windows built all their controls.
            if (nodes.size() >= fewestNodes) {
                g_object_unref(desktop);
                return nodes;
            }
        }
        g_object_unref(desktop);
        // With 200 ms between rounds, the 20 s timeout used below allows roughly a hundred looks.
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

// Returns the first node whose role and name both match exactly, or null when there is none.
const Node* find(const std::vector<Node>& nodes, const std::string& role, const std::string& name)
{
    for (const Node& node : nodes)
        if (node.role == role && node.name == name)
            return &node;
    return nullptr;
}

std::string listing(const std::vector<Node>& nodes)
{
    std::string text;
    for (const Node& node : nodes)
        text += node.role + " | " + node.name + " | " + node.description + "\n";
    return text;
}

class AccessibilityTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("QUENLAR_TEST_ATSPI"))
            GTEST_SKIP() << "needs with_accessibility.sh: an X server and an accessibility bus";
        ASSERT_EQ(atspi_init(), 0);
        // The registry starts on the first question; the program registers with it.
        g_object_unref(atspi_get_desktop(0));
    }
};

TEST_F(AccessibilityTree, everyControlOfBothWindows_isNamed_andTheChartIsDescribed)
{
    // The Distribution window opens with the main window, as it was left open.
    const QString config = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("quenlar");
    // The settings go under the temporary XDG_CONFIG_HOME that the test main set up, so the child
    // reads these settings and not the user's.
    ASSERT_TRUE(QDir().mkpath(config));
    QFile settings(config + "/quenlar.conf");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[distribution]\nopen=true\n");
    settings.close();
    // The child inherits these settings: the X platform instead of a headless one, and Qt's
    // accessibility switched on without an assistive technology having to ask for it.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    quenlar::test::ChildProcess window(QUENLAR_WINDOW_EXECUTABLE, {});

    // At least 40 nodes must appear before the tree is taken, so the checks do not run on a
    // half-built window.
    const std::optional<std::vector<Node>> tree = treeOf("quenlar", 20s, 40);
    ASSERT_TRUE(tree) << "the window never showed on the accessibility bus";
    const std::vector<Node>& nodes = *tree;
    const struct {
        const char* role;
        const char* name;
        const char* described; // a part of its description; empty: none asked for
    } expected[] = {
        {"combo box", "Service", "The service to draw from"},
        {"text", "Buffer length", "How many raw values one request asks for"},
        {"text", "Buffer accuracy", "averaged into one drawn number"},
        {"text", "Speed", "Milliseconds between two numbers"},
        {"text", "Multiplier", "multiplied by this"},
        {"list", "Numbers drawn", "The numbers printed so far"},
        {"label", "Message", ""},
        {"label", "Service description", "quenlar-local"},
        {"push button", "Start", "print numbers"},
        {"push button", "Stop", ""},
        {"push button", "Update", ""},
        {"table", "Quality figures", ""},
        {"label", "Raw values: none yet", ""},
        {"label", "Drawn numbers: none yet", ""},
    };
    for (const auto& e : expected) {
        const Node* node = find(nodes, e.role, e.name);
        ASSERT_TRUE(node) << e.role << " \"" << e.name << "\" is missing from\n" << listing(nodes);
        // An empty described part is found at position 0 by std::string::find, so for those
        // entries this check always passes and only the node's presence is tested.
        EXPECT_NE(node->description.find(e.described), std::string::npos)
            << e.name << ": " << node->description;
    }
    // The chart, whatever role the toolkit gives it, tells what it shows.
    bool chart = false;
    // The chart is matched by name alone, and every node with that name must carry the exact
    // empty-chart description.
    for (const Node& node : nodes)
        if (node.name == "Histogram of drawn numbers") {
            chart = true;
            EXPECT_EQ(node.description, "No numbers drawn yet.");
        }
    EXPECT_TRUE(chart) << listing(nodes);
    // Nothing a person can operate is left without a name.
    for (const Node& node : nodes) {
        // Only the roles a person operates are checked here; labels are left out of this check.
        if (node.role == "push button" || node.role == "text" || node.role == "combo box" ||
            node.role == "list" || node.role == "table") {
            EXPECT_FALSE(node.name.empty()) << "an unnamed " << node.role << " in\n"
                                            << listing(nodes);
        }
    }
    // Ends the window with SIGTERM once every check has run.
    window.signal(SIGTERM);
}

} // namespace
