// Kept folder listings: used only while the folder's identity and times are those recorded,
// refused when the folder changed too close to its listing or memory would pass the limit, and
// dropped once a round over every folder no longer sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/folder_listings.h"

namespace quillet {
namespace {

struct stat folder(ino_t inode, timespec changed, timespec modified = {10, 0}) {
    struct stat metadata{};
    metadata.st_dev = 7;
    metadata.st_ino = inode;
    metadata.st_ctim = changed;
    metadata.st_mtim = modified;
    return metadata;
}

FolderNames names_of(std::initializer_list<std::string_view> names) {
    FolderNames listed;
    for (auto name : names)
        listed.add(name);
    return listed;
}

std::vector<std::string> names_in(const FolderNames* kept) {
    std::vector<std::string> names;
    if (kept != nullptr)
        kept->for_each_name([&](std::string_view name) { names.emplace_back(name); });
    return names;
}

TEST(FolderListingCache, KeepsAListingOnlyWhileTheFolderIsAsItWasListed) {
    FolderListingCache cache;
    const struct stat listed = folder(1, {100, 500});
    cache.remember(listed, {200, 0}, names_of({"b.md", "a", "", "é"}));
    EXPECT_EQ(names_in(cache.find(listed)), (std::vector<std::string>{"b.md", "a", "", "é"}));
    EXPECT_EQ(cache.reused(), 1u);
    // Listed again: the new names take the old ones' place.
    size_t before = cache.bytes();
    cache.remember(listed, {200, 0}, names_of({"c"}));
    EXPECT_EQ(names_in(cache.find(listed)), std::vector<std::string>{"c"});
    EXPECT_EQ(cache.folders(), 1u);
    EXPECT_EQ(before - cache.bytes(), 11u - 2u);  // four names and their ends, against one

    struct Case {
        const char* what;
        struct stat seen;
    };
    struct stat other_device = listed;
    other_device.st_dev = 8;
    for (const Case& change : {
             Case{"another inode", folder(2, {100, 500})},
             Case{"another device", other_device},
             Case{"an entry changed (change time)", folder(1, {100, 501})},
             Case{"modification time set back", folder(1, {100, 500}, {9, 0})},
         }) {
        FolderListingCache changed;
        changed.remember(listed, {200, 0}, names_of({"a"}));
        EXPECT_EQ(changed.find(change.seen), nullptr) << change.what;
        // A listing found stale is gone, even for the metadata it was kept with.
        if (change.seen.st_ino == listed.st_ino && change.seen.st_dev == listed.st_dev) {
            EXPECT_EQ(changed.find(listed), nullptr) << change.what;
            EXPECT_EQ(changed.folders(), 0u) << change.what;
            EXPECT_EQ(changed.bytes(), 0u) << change.what;
        }
    }
}

TEST(FolderListingCache, RefusesAListingTooCloseToTheFoldersLastChange) {
    struct Case {
        timespec changed;
        timespec listed_at;
        bool kept;
    };
    for (const Case& c : {
             Case{{100, 0}, {102, 0}, true},   // exactly the settling time
             Case{{100, 1}, {102, 0}, false},  // a nanosecond short of it
             Case{{100, 999'999'999}, {102, 0}, false}, Case{{99, 999'999'999}, {102, 0}, true},
             Case{{100, 400}, {102, 500}, true}, Case{{100, 600}, {102, 500}, false},
             Case{{300, 0}, {102, 0}, false},  // a change time ahead of the clock
         }) {
        FolderListingCache cache;
        cache.remember(folder(1, c.changed), c.listed_at, names_of({"a"}));
        EXPECT_EQ(cache.find(folder(1, c.changed)) != nullptr, c.kept)
            << c.changed.tv_sec << "." << c.changed.tv_nsec << " listed at " << c.listed_at.tv_sec
            << "." << c.listed_at.tv_nsec;
    }

    // A listing of a folder that changed again too recently replaces the one kept before.
    FolderListingCache cache;
    cache.remember(folder(1, {100, 0}), {200, 0}, names_of({"a"}));
    cache.remember(folder(1, {199, 0}), {200, 0}, names_of({"a", "b"}));
    EXPECT_EQ(cache.find(folder(1, {100, 0})), nullptr);
    EXPECT_EQ(cache.folders(), 0u);
}

TEST(FolderListingCache, StaysWithinItsLimitAndDropsWhatARoundDidNotSee) {
    // Room for one small listing, not for a second.
    FolderListingCache cache(250);
    cache.remember(folder(1, {100, 0}), {200, 0}, names_of({"a", "b"}));
    cache.remember(folder(2, {100, 0}), {200, 0}, names_of({std::string(60, 'x')}));
    EXPECT_NE(cache.find(folder(1, {100, 0})), nullptr);
    EXPECT_EQ(cache.find(folder(2, {100, 0})), nullptr);
    size_t one = cache.bytes();
    EXPECT_GT(one, 4u);
    EXPECT_LE(one, 250u);

    // Dropping the first makes room again.
    EXPECT_EQ(cache.find(folder(1, {101, 0})), nullptr);
    EXPECT_EQ(cache.bytes(), 0u);
    cache.remember(folder(2, {100, 0}), {200, 0}, names_of({std::string(40, 'x')}));
    EXPECT_NE(cache.find(folder(2, {100, 0})), nullptr);

    FolderListingCache rounds;
    for (ino_t inode : {1, 2, 3})
        rounds.remember(folder(inode, {100, 0}), {200, 0}, names_of({"a"}));
    rounds.begin_round();
    ASSERT_NE(rounds.find(folder(1, {100, 0})), nullptr);
    rounds.remember(folder(4, {100, 0}), {200, 0}, names_of({"a"}));
    rounds.end_round(false);  // a round over part of the folders drops nothing
    EXPECT_EQ(rounds.folders(), 4u);
    rounds.end_round(true);
    EXPECT_EQ(rounds.folders(), 2u);
    EXPECT_NE(rounds.find(folder(1, {100, 0})), nullptr);
    EXPECT_NE(rounds.find(folder(4, {100, 0})), nullptr);
    EXPECT_EQ(rounds.find(folder(2, {100, 0})), nullptr);
}

}  // namespace
}  // namespace quillet
