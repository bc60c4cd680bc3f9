/*
 * Test doubles for what a service reaches through the host, all run synchronously on the caller's
 * thread. FakeHost gives fixed folders under a root, runs spawned and main-thread tasks inline,
 * and records emitted events. Its FakePlatform hands out fake dialogs, opener and credential store
 * that record each request and answer from fields a test sets beforehand. FakeScopes decides file
 * access from allowed folders and files. HostedService builds a service and sets it up on a
 * FakeHost over a fresh temporary folder, and call_service turns one invoke into the reply it
 * gave.
 */
#pragma once
// Test doubles for what the services reach through the host.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "files/tests/file_fixtures.h"
#include "paths/folders.h"
#include "platform/platform.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::services::testing {

using files::testing::FileSizeLimit;
using files::testing::read_text;
using files::testing::TempFolder;
using files::testing::write_text;

// Allows paths below the given folders; everything else is refused with the
// gate's text. Records the run-time scope's growth.
class FakeScopes : public runtime::Scopes {
 public:
  // A normalized path equal to one of these folders, or below it, is allowed.
  std::vector<std::filesystem::path> allowed_folders;
  // Allowed by exact path; allow_file appends here too, so a file a dialog grants becomes readable
  // afterwards.
  std::vector<std::filesystem::path> files;
  // Only records allow_folder calls; fs_path does not consult it.
  std::vector<std::filesystem::path> folders;
  // Each path asked about, after joining it to its base.
  mutable std::vector<std::string> fs_asked;
  // When set, every open_path is refused with this text followed by the path.
  std::optional<std::string> open_refusal;

  acl::ScopeDecision fetch_url(const runtime::Call&, std::string_view) const override { return {}; }
  acl::ScopeDecision fs_path(const runtime::Call&, std::string_view path,
                             std::optional<std::string_view> base) const override {
    // A relative path is joined to the base before matching, and the refusal still quotes the path
    // as it was given.
    std::filesystem::path p(path);
    if (base && p.is_relative()) {
      p = std::filesystem::path(*base) / p;
    }
    fs_asked.push_back(p.string());
    const auto text = p.lexically_normal().string();
    for (const auto& folder : allowed_folders) {
      // Requiring "/" after the folder keeps "/x/data2" from counting as inside "/x/data".
      if (text == folder.string() || text.starts_with(folder.string() + "/")) {
        return {true, text, ""};
      }
    }
    for (const auto& file : files) {
      // Files match on the joined path without normalizing it.
      if (file == p) {
        return {true, text, ""};
      }
    }
    return {false, "", "forbidden path: " + std::string(path)};
  }
  acl::ScopeDecision open_path(const runtime::Call&, std::string_view path,
                               std::optional<std::string_view>) const override {
    if (open_refusal) {
      return {false, "", *open_refusal + std::string(path)};
    }
    return {true, std::string(path), ""};
  }
  acl::ScopeDecision open_url(const runtime::Call&, std::string_view url,
                              std::optional<std::string_view>) const override {
    // file: URLs are refused and every other URL is allowed as given.
    if (url.starts_with("file:")) {
      return {false, "", "Not allowed to open url " + std::string(url)};
    }
    return {true, std::string(url), ""};
  }
  void allow_file(const std::filesystem::path& file) override { files.push_back(file); }
  void allow_folder(const std::filesystem::path& folder) override { folders.push_back(folder); }
};

class FakeDialogs : public platform::Dialogs {
 public:
  std::optional<std::filesystem::path> answer;
  std::vector<platform::SaveDialogRequest> saves;
  std::vector<std::string> messages;
  void save(platform::SaveDialogRequest request,
            std::function<void(std::optional<std::filesystem::path>)> done) override {
    saves.push_back(request);
    // Calls done at once with the preset answer; an unset answer means the user cancelled.
    done(answer);
  }
  void message(std::string title, std::string text, platform::MessageKind, std::function<void()> done) override {
    // Recorded as "title: text".
    messages.push_back(title + ": " + text);
    done();
  }
};

class FakeOpener : public platform::Opener {
 public:
  std::vector<std::string> opened;
  std::optional<std::string> failure;
  // Each call records its kind and target, then returns the preset failure, which is nothing
  // unless a test sets it.
  std::optional<std::string> open_path(const std::filesystem::path& path, const std::optional<std::string>&) override {
    opened.push_back("path " + path.string());
    return failure;
  }
  std::optional<std::string> open_url(const std::string& url, const std::optional<std::string>&) override {
    opened.push_back("url " + url);
    return failure;
  }
  std::optional<std::string> reveal(const std::filesystem::path& path) override {
    opened.push_back("reveal " + path.string());
    return failure;
  }
};

class FakeCredentials : public platform::CredentialStore {
 public:
  std::map<std::string, std::string> entries;
  std::optional<std::string> failure;  // every call fails with it when set
  std::vector<std::string> threads_seen;
  Result keep(const std::string& account, const std::string& secret) override {
    if (failure) return {false, std::nullopt, *failure};
    entries[account] = secret;
    return {};
  }
  Result read(const std::string& account) override {
    if (failure) return {false, std::nullopt, *failure};
    const auto it = entries.find(account);
    // An unknown account reads as success with no secret.
    return {true, it == entries.end() ? std::nullopt : std::optional(it->second), ""};
  }
};

class FakePlatform : public platform::Platform {
 public:
  FakeDialogs dialog;
  FakeOpener open;
  FakeCredentials keys;
  platform::Dialogs& dialogs() override { return dialog; }
  platform::Opener& opener() override { return open; }
  platform::CredentialStore& credentials() override { return keys; }
};

// Runs spawned and main-thread tasks at once, on the caller's thread, and
// counts them.
class FakeHost : public runtime::ServiceHost {
 public:
  // Maps the folder variables to places under root, with $APPLOG two levels deep and $DOWNLOAD
  // inside $HOME.
  explicit FakeHost(const std::filesystem::path& root)
      : folders_({{"$APPDATA", root / "data"},
                  {"$APPLOG", root / "logs" / "deep"},
                  {"$HOME", root / "home"},
                  {"$DOWNLOAD", root / "home" / "Downloads"}}) {}
  FakeScopes scopes_;
  FakePlatform platform_;
  int spawned = 0;
  int on_main = 0;

  const paths::Folders& folders() const override { return folders_; }
  runtime::Scopes& scopes() override { return scopes_; }
  platform::Platform& platform() override { return platform_; }
  // Runs the task inline, so work a service hands to a worker has finished before invoke returns.
  void spawn(std::function<void()> task) override {
    ++spawned;
    task();
  }
  void on_main_thread(std::function<void()> task) override {
    ++on_main;
    task();
  }
  std::string_view identifier() const override { return "ru.glenvarrow.terranox"; }
  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  // Keeps every event with its payload for the test to inspect.
  void emit(const std::string& event, const nlohmann::json& payload) override { emitted.emplace_back(event, payload); }

 private:
  paths::Folders folders_;
};

// A service of type S set up on a fake host over a fresh folder.
template <typename S>
struct HostedService : ::testing::Test {
  template <typename... Args>
  explicit HostedService(Args&&... args) : service(std::forward<Args>(args)...) {
    service.setup(host);
  }

  TempFolder temp;
  FakeHost host{temp.path()};
  S service;
};

inline runtime::Call json_call(std::string command, nlohmann::json args) {
  runtime::Call call;
  call.command = std::move(command);
  call.args = std::move(args);
  return call;
}

// Invokes and returns the one reply.
inline runtime::Reply call_service(runtime::Service& service, runtime::Call call) {
  // Zero answers or more than one are turned into an error reply, so a test sees the miscount as a
  // failure.
  std::optional<runtime::Reply> reply;
  int answers = 0;
  service.invoke(std::move(call), [&](runtime::Reply r) {
    ++answers;
    reply = std::move(r);
  });
  if (answers != 1 || !reply) {
    return runtime::Reply::error("test: expected exactly one answer, got " + std::to_string(answers));
  }
  return std::move(*reply);
}

}  // namespace terranox_desktop_lib::services::testing
