// The server's tray menu and its About box, as a user reaches them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "tray_icon.h"

namespace dvr::server {
namespace {

// One QApplication serves the whole suite, because widgets and timers need it and Qt allows a
// single instance at a time. Each test builds its own ServerTrayIcon and drives it through its
// menu or OnActivated, so no real notification area is needed.
class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "server_tray_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static inline QApplication* app_ = nullptr;
};

TEST_F(TrayTest, MenuHoldsAboutThenExit) {
  ServerTrayIcon tray;
  QStringList texts;
  for (QAction* a : tray.menu()->actions()) texts << a->text();
  EXPECT_EQ(texts, QStringList({"(&A)bout  Server ", "(&E)xit     Server"}));
}

// The menu opens on a left or a right press only, and stays shut while the
// About box is open; the box carries the server's name and version.
TEST_F(TrayTest, AboutBoxIsModalAndKeepsTheMenuShut) {
  ServerTrayIcon tray;
  QMenu* menu = tray.menu();
  struct Press {
    QSystemTrayIcon::ActivationReason reason;
    bool opens;
  } presses[] = {{QSystemTrayIcon::Trigger, true}, {QSystemTrayIcon::Context, true},
                 {QSystemTrayIcon::DoubleClick, false}, {QSystemTrayIcon::MiddleClick, false}};
  for (const Press& p : presses) {
    tray.OnActivated(p.reason);
    EXPECT_EQ(menu->isVisible(), p.opens) << int(p.reason);
    // A menu left open would carry over into the next press and make a double click look as if it
    // had opened it.
    menu->hide();
  }

  QString title, text;
  // Starts true so that the test fails if the timer never finds the box.
  bool menu_opened_meanwhile = true;
  QTimer watch;
  // Triggering About blocks in the box's own event loop, so this timer, which that loop serves,
  // has to inspect the box and close it.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    title = box->windowTitle();
    text = box->text();
    tray.OnActivated(QSystemTrayIcon::Trigger);
    tray.OnActivated(QSystemTrayIcon::Context);
    menu_opened_meanwhile = menu->isVisible();
    ASSERT_FALSE(box->buttons().isEmpty());
    box->buttons().first()->click();
  });
  watch.start(10);
  menu->actions().at(0)->trigger();  // returns once the box is closed
  watch.stop();
  EXPECT_EQ(title, "About Server");
  EXPECT_EQ(text, "Server Version 1.0");
  EXPECT_FALSE(menu_opened_meanwhile);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  tray.OnActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
}

TEST_F(TrayTest, ExitEndsTheServersLoop) {
  ServerTrayIcon tray;
  bool timed_out = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    timed_out = true;
    QCoreApplication::quit();
  });
  deadline.start(30000);
  // Exit is a queued call, so quit() runs only once exec() has started; the deadline keeps a lost
  // quit from hanging the test.
  tray.menu()->actions().at(1)->trigger();
  QCoreApplication::exec();
  EXPECT_FALSE(timed_out);
}

}  // namespace
}  // namespace dvr::server
