#pragma once
// An AppState over a real local.db in a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "db/database.hpp"

namespace quorvane::commands::testing {

class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ =
        (std::filesystem::temp_directory_path() / "quorvane-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    auto db = db::Database::open(dir_ / "local.db");
    ASSERT_TRUE(db) << db.error().display();
    app::AppStateParts parts;
    parts.db = db::share(std::move(*db));
    state_ = app::make_app_state(std::move(parts));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  [[nodiscard]] bridge::Managed<app::AppState> state() const { return bridge::Managed(state_); }

  // Runs `sql` straight on the connection, as a damaged or older file would
  // leave the row.
  void exec(const std::string& sql) {
    auto g = state_->db->lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE((*g)->connection().execute(sql)) << sql;
  }

  std::filesystem::path dir_;
  std::shared_ptr<app::AppState> state_;
};

}  // namespace quorvane::commands::testing
