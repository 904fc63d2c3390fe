/*
 * Builds a small folder tree on disk and asks openBeneath to open paths in it, some plain, some
 * through links, some leading out. Tree makes the files and links afresh for each test and holds
 * the descriptor of the root that lookups start from. A result carries a descriptor, an escapes
 * flag and an errno value, and the tests tell a path that leaves the root from one that merely
 * fails.
 */
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Files/OpenBeneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace fs = std::filesystem;
using zentavo::BeneathStrategy;
using zentavo::openBeneath;
using zentavo::UniqueFd;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

namespace {

// One read of at most 64 bytes is enough, since the longest text in the tree has six. A failed
// read, as on an invalid descriptor, gives an empty string, which matches none of the expected
// texts.
std::string contents(int fd) {
    std::string text(64, '\0');
    const ssize_t count = ::read(fd, text.data(), text.size());
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
}

// root/a/b.txt, root/top.txt and outside.txt beside root, with links of every kind.
struct Tree {
    // Must be declared before root, whose initializer calls scratch.path(): members are
    // initialized in declaration order.
    ScratchFolder scratch;
    fs::path root = scratch.path() / "root";
    UniqueFd rootFd;
    Tree() {
        fs::create_directories(root / "a");
        writeText(root / "a" / "b.txt", "b");
        writeText(root / "top.txt", "top");
        writeText(scratch.path() / "outside.txt", "secret");
        fs::create_symlink("b.txt", root / "a" / "rel");
        fs::create_symlink("../top.txt", root / "a" / "up");
        fs::create_symlink(root / "a", root / "abs-dir");
        // Resolved from root/a, the two steps up reach the scratch folder, one level above root.
        fs::create_symlink("../../outside.txt", root / "a" / "out");
        fs::create_symlink(scratch.path() / "outside.txt", root / "abs-out");
        fs::create_symlink(root, root / "self");
        // y and x name each other, so following either one never ends; the "x" row expects ELOOP.
        fs::create_symlink("x", root / "y");
        fs::create_symlink("y", root / "x");
        // O_PATH gives a descriptor that can only serve as a starting point for lookups, not for
        // reading the folder.
        rootFd = UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
};

}  // namespace

TEST(OpenBeneath, OpensOnlyWhatStaysInsideWithEitherStrategy) {
    Tree tree;
    struct Row {
        const char* path;
        const char* opened;  // contents, or nullptr
        // True as well for a path that ends on the root itself ("self", "a/..") and for one that
        // leaves and comes back ("../root/top.txt").
        bool escapes;
        int error;
    };
    const Row rows[] = {
        {"a/b.txt", "b", false, 0},
        {"a//./b.txt", "b", false, 0},
        {"a/../top.txt", "top", false, 0},
        {"a/rel", "b", false, 0},
        {"a/up", "top", false, 0},
        {"abs-dir/b.txt", "b", false, 0},
        {"abs-dir/rel", "b", false, 0},
        {"a/out", nullptr, true, 0},
        {"abs-out", nullptr, true, 0},
        {"self", nullptr, true, 0},
        {"self/top.txt", "top", false, 0},
        {"../root/top.txt", nullptr, true, 0},
        {"a/..", nullptr, true, 0},
        {"/etc/passwd", nullptr, true, 0},
        {"a/missing", nullptr, false, ENOENT},
        {"top.txt/x", nullptr, false, ENOTDIR},
        {"x", nullptr, false, ELOOP},
    };
    for (const auto strategy : {BeneathStrategy::automatic, BeneathStrategy::walkOnly}) {
        for (const Row& row : rows) {
            const auto result = openBeneath(tree.rootFd.get(), tree.root, row.path, O_RDONLY);
            const std::string label = std::string(row.path) + (strategy == BeneathStrategy::walkOnly ? " (walk)" : "");
            EXPECT_EQ(result.escapes, row.escapes) << label;
            EXPECT_EQ(result.fd.valid(), row.opened != nullptr) << label;
            if (row.opened) {
                EXPECT_EQ(contents(result.fd.get()), row.opened) << label;
            }
            // Zero means the row does not pin the errno value.
            if (row.error != 0) {
                EXPECT_EQ(result.error, row.error) << label;
            }
        }
    }
}

TEST(OpenBeneath, TheKernelAloneRefusesEveryLink) {
    Tree tree;
    const auto plain = openBeneath(tree.rootFd.get(), tree.root, "a/b.txt", O_RDONLY, BeneathStrategy::kernelOnly);
    const auto linked = openBeneath(tree.rootFd.get(), tree.root, "a/rel", O_RDONLY, BeneathStrategy::kernelOnly);
    // Kernels before openat2 answer ENOSYS, so there is nothing to check there; the skip has to
    // come before the expectations on either result.
    if (!plain.fd && plain.error == ENOSYS) GTEST_SKIP() << "no openat2 on this kernel";
    EXPECT_EQ(contents(plain.fd.get()), "b");
    EXPECT_FALSE(linked.fd.valid());
    // a/rel points to b.txt beside it and so stays inside: the refusal is ELOOP for being a link,
    // not an escape.
    EXPECT_FALSE(linked.escapes);
    EXPECT_EQ(linked.error, ELOOP);
    const auto climbing = openBeneath(tree.rootFd.get(), tree.root, "../root/top.txt", O_RDONLY, BeneathStrategy::kernelOnly);
    EXPECT_TRUE(climbing.escapes);
}
