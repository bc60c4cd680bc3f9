/*
 * RecordingService appends one line per setup, invoke and exit to a Journal shared with the test,
 * so tests can assert the order across services. The command name picks its behaviour, and an
 * optional tag tells apart two services registered under one name.
 */
#pragma once
// A service that records what it was asked and answers with its own name.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/service.h"

namespace terranox_desktop_lib::runtime::testing {

struct Journal {
  std::vector<std::string> lines;
};

class RecordingService : public Service {
 public:
  RecordingService(std::string name, std::shared_ptr<Journal> journal, std::string tag = "",
                   std::string setup_failure = "")
      : name_(std::move(name)), tag_(std::move(tag)), failure_(std::move(setup_failure)), journal_(std::move(journal)) {}

  std::string name() const override { return name_; }
  // The setup line is written before the failure is thrown, so a failing service still shows in
  // the journal.
  void setup(ServiceHost&) override {
    journal_->lines.push_back("setup " + name_ + tag_);
    if (!failure_.empty()) {
      throw std::runtime_error(failure_);
    }
  }
  void invoke(Call call, Respond respond) override {
    journal_->lines.push_back("invoke " + name_ + tag_ + " " + call.command);
    if (call.command == "known") {
      respond(Reply::json(name_ + tag_));
    } else if (call.command == "throws") {
      throw std::runtime_error("broken " + call.command);
    } else if (call.command == "answers_then_throws") {
      respond(Reply::json(name_ + tag_));
      throw std::runtime_error("broken " + call.command);
    } else {
      respond(Reply::error("Command " + call.command + " not found"));
    }
  }
  std::vector<std::string> init_scripts() const override { return {"script " + name_ + tag_}; }
  void on_exit() override { journal_->lines.push_back("exit " + name_ + tag_); }

 private:
  std::string name_, tag_, failure_;
  std::shared_ptr<Journal> journal_;
};

}  // namespace terranox_desktop_lib::runtime::testing
