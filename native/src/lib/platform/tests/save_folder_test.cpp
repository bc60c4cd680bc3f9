/*
 * Tests SaveFolder::place, which decides where a proposed save path lands given the $HOME and
 * $DOCUMENT folders. It also tests SaveFolder::remember, which makes the folder of a chosen
 * absolute path the target for later bare names. A temporary root holds home/Документы/Отчёты and
 * a separate media/usb folder outside home.
 */
#include "platform/save_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace terranox_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

class SaveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/terranox-save-folder-XXXXXX";
    root_ = mkdtemp(name);
    fs::create_directories(documents() / "Отчёты");
    fs::create_directories(elsewhere());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path home() const { return root_ / "home"; }
  fs::path documents() const { return home() / "Документы"; }
  fs::path elsewhere() const { return root_ / "media" / "usb"; }
  // These two names are all place is given; the fallback tests remove documents() on disk while
  // this map still names it.
  paths::Folders folders() const { return paths::Folders({{"$HOME", home()}, {"$DOCUMENT", documents()}}); }

  std::optional<fs::path> place(const std::optional<fs::path>& proposed) const {
    return folder.place(proposed, folders());
  }

  fs::path root_;
  SaveFolder folder;
};

TEST_F(SaveFolderTest, PlacesWhatHasNoFolderOfItsOwnInDocuments) {
  const struct {
    const char* what;
    std::optional<fs::path> proposed;
    fs::path expected;
  } cases[] = {
      {"a bare file name", fs::path("Пакетная проверка.csv"), documents() / "Пакетная проверка.csv"},
      {"nothing", std::nullopt, documents()},
      {"an empty path", fs::path(), documents()},
      {"a relative path into a folder that exists there", fs::path("Отчёты/x.pdf"), documents() / "Отчёты/x.pdf"},
      {"a relative path into a missing folder", fs::path("reports/x.pdf"), documents() / "x.pdf"},
      {"an absolute path into a missing folder", root_ / "gone" / "x.pdf", documents() / "x.pdf"},
      {"an absolute path into an existing folder", elsewhere() / "x.pdf", elsewhere() / "x.pdf"},
      {"an existing folder", elsewhere(), elsewhere()},
  };
  // Across the cases, a path whose folder exists is kept, with relative ones resolved against
  // documents. Otherwise only the file name is kept, placed in documents. Nothing or an empty path
  // gives documents itself.
  for (const auto& c : cases) EXPECT_EQ(place(c.proposed), c.expected) << c.what;
}

TEST_F(SaveFolderTest, NextBareNameGoesToTheFolderChosenLast) {
  folder.remember(elsewhere() / "Отчёт 50-04-0080501-6165.pdf");
  // After remember, a bare name goes to the folder of the remembered path instead of documents.
  EXPECT_EQ(place(fs::path("Пакетная проверка.csv")), elsewhere() / "Пакетная проверка.csv");
  // The page's own folder still wins.
  EXPECT_EQ(place(documents() / "a.pdf"), documents() / "a.pdf");

  // A relative answer says nothing about a folder.
  folder.remember(fs::path("b.csv"));
  // Remembering a relative path left the earlier folder, elsewhere(), as the target.
  EXPECT_EQ(place(fs::path("c.csv")), elsewhere() / "c.csv");

  // The stick was pulled out.
  fs::remove_all(elsewhere());
  // Once the remembered folder no longer exists, bare names go back to documents.
  EXPECT_EQ(place(fs::path("c.csv")), documents() / "c.csv");
}

TEST_F(SaveFolderTest, WithoutDocumentsFallsBackToHomeAndWithoutHomeLeavesTheProposal) {
  fs::remove_all(documents());
  // With documents gone but home present, home takes its place.
  EXPECT_EQ(place(fs::path("a.csv")), home() / "a.csv");
  // With no folders known at all, the proposal comes back unchanged.
  EXPECT_EQ(folder.place(fs::path("a.csv"), paths::Folders()), fs::path("a.csv"));
}

}  // namespace
}  // namespace terranox_desktop_lib::platform
