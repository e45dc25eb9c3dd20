// The terminal harness itself: a program in a pane, its screen and its status.
#include <gtest/gtest.h>

#include "terminal.h"

TEST(Terminal, ShowsTheScreenAndTheExitStatus) {
  test::world w;
  w.install();
  test::terminal t(w, {"/VIDEO"});
  EXPECT_TRUE(t.wait_for("Video-related options.")) << t.screen();
  EXPECT_EQ(t.wait_exit(), 100);
}
