#pragma once
// Test suites that need a QApplication: one for the suite's life.
#include <gtest/gtest.h>

#include <QApplication>

namespace dvr::recorder {

class QtAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "recorder_app_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  static inline QApplication* app = nullptr;
};

}  // namespace dvr::recorder
